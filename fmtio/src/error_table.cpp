// The error numbers of the I/O layer and their report texts.
#include <array>
#include <string_view>

#include "fmtio/fmtio.h"

namespace fmtio {
namespace {

struct ErrorEntry {
  int number;
  std::string_view text;
};

// The unit and file part (", unit %d, file %s") is added by the report.
constexpr std::array<ErrorEntry, 15> kErrorTable{{
    {kErrPermission, "permission to access file denied"},
    {kErrEndOfFile, "end-of-file during read"},
    {kErrNotFound, "file not found"},
    {kErrOpenFailure, "open failure"},
    {kErrWrite, "error during write"},
    {kErrRead, "error during read"},
    {kErrFileName, "file name specification error"},
    {kErrReadOnly, "write to READONLY file"},
    {kErrListSyntax, "list-directed I/O syntax error"},
    {kErrFormatLoop, "infinite format loop"},
    {kErrTypeMismatch, "format/variable-type mismatch"},
    {kErrFormatSyntax, "syntax error in format"},
    {kErrConversion, "input conversion error"},
    {kErrRecordOverflow, "output statement overflows record"},
    {kErrTooMuchData, "input statement requires too much data"},
}};

}  // namespace

std::string_view ErrorText(int err) {
  for (const ErrorEntry& entry : kErrorTable) {
    if (entry.number == err) return entry.text;
  }
  return "unknown error";
}

}  // namespace fmtio
