// analysis: errors as values.
//
// Nothing in the analysis library prints to the user or ends the process: a
// failure comes back as an Error, whose message is complete and ready to be
// shown ("survey.csv:12:4: expected 0, 1 or a missing code, found \"7\"").
// The command-line layer decides the exit status from the kind.
#ifndef ZUK_ANALYSIS_RESULT_H_
#define ZUK_ANALYSIS_RESULT_H_

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace analysis {

enum class ErrorKind {
  kUsage,  // an option or argument is wrong (exit status 2)
  kData,   // the data cannot be used (exit status 1)
  kIo,     // a file could not be read or written (exit status 1)
  kCancelled,  // the caller's cancellation flag was raised (exit status 130)
};

struct Error {
  ErrorKind kind = ErrorKind::kData;
  std::string message;
};

inline Error UsageError(std::string message) {
  return Error{ErrorKind::kUsage, std::move(message)};
}
inline Error DataError(std::string message) {
  return Error{ErrorKind::kData, std::move(message)};
}
inline Error IoError(std::string message) {
  return Error{ErrorKind::kIo, std::move(message)};
}
inline Error CancelledError() {
  return Error{ErrorKind::kCancelled, "interrupted"};
}

// A value or the Error that prevented it.
template <class T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : v_(std::move(error)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(v_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(v_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(v_));
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const Error& error() const {
    assert(!ok());
    return std::get<1>(v_);
  }

 private:
  std::variant<T, Error> v_;
};

// Success or an Error, for operations without a value.
class Status {
 public:
  Status() = default;
  Status(Error error) : error_(std::move(error)), ok_(false) {}  // NOLINT
  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const Error& error() const {
    assert(!ok_);
    return error_;
  }

 private:
  Error error_;
  bool ok_ = true;
};

}  // namespace analysis

#endif  // ZUK_ANALYSIS_RESULT_H_
