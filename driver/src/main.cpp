// zuk: latent class models for dichotomous item responses.
#include <string>
#include <vector>

#include "driver/run.h"
#include "fmtio/fmtio.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  fmtio::Stop(driver::Run(args));
}
