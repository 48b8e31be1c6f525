// A test hook of the file layer: only builds that define ZUK_EXIT_HOOK (the
// fuzz targets) have it.  Stop and Fatal end the process through std::exit;
// with a handler set they call the handler instead, after every unit has been
// flushed and closed, so that a harness running the program's code in
// process can leave the run (by throwing) and start the next one.  A
// handler that returns falls back to std::exit.
#ifndef ZUK_FMTIO_EXIT_HOOK_H_
#define ZUK_FMTIO_EXIT_HOOK_H_

#ifdef ZUK_EXIT_HOOK
namespace fmtio {
using ExitHandler = void (*)(int status);
void SetExitHandler(ExitHandler handler);
}  // namespace fmtio
#endif

#endif  // ZUK_FMTIO_EXIT_HOOK_H_
