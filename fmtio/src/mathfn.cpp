// The natural logarithm and exponential of the estimation, with the run-time
// report that ends the run when an argument cannot be taken.
#include <cmath>
#include <string>

#include "fmtio/fmtio.h"

namespace fmtio {
namespace {

struct MathError {
  int code;
  const char* kind;
};
constexpr MathError kDomain{6201, "DOMAIN"};
constexpr MathError kSingularity{6202, "SING"};
constexpr MathError kOverflow{6203, "OVERFLOW"};

// An empty line, the error code line and the function line, then the normal
// end of every unit, with exit status 3.
[[noreturn]] void MathFailure(const MathError& error, const char* function) {
  WriteStderrLine("");
  WriteStderrLine("run-time error M" + std::to_string(error.code) + ": MATH");
  WriteStderrLine(std::string("- ") + function + ": " + error.kind + " error");
  Stop(3);
}

}  // namespace

double Log(double x) {
  if (x == 0.0) MathFailure(kSingularity, "log");
  if (x < 0.0) MathFailure(kDomain, "log");
  return std::log(x);
}

double Exp(double x) {
  const double y = std::exp(x);
  // An infinite result is an overflow; a result that underflows to zero is
  // used as it is.
  if (std::isinf(y)) MathFailure(kOverflow, "exp");
  return y;
}

}  // namespace fmtio
