// A header of the core that reads the command line.
#include <CLI/CLI.hpp>
