// Field editing: conversion of one input field into an item and of one item
// into an output field.  Pure functions on plain values; no records, files
// or format control here.
#ifndef ZUK_FMTIO_FIELD_EDIT_H_
#define ZUK_FMTIO_FIELD_EDIT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "format_control.h"

namespace fmtio {

// ---------------------------------------------------------------------------
// Input.

// An input field: the record characters it covers, followed by `pad` blanks
// standing for the part of the field beyond the end of the record.
struct Field {
  std::string_view chars;
  std::size_t pad = 0;
};

// The field of `width` columns at offset `pos` of `record`.  With
// `comma_ends`, a comma inside those columns ends the field before it.
// *advance receives the columns the position moves (past the comma, if one
// ended the field).
Field TakeField(std::string_view record, std::size_t pos, std::size_t width,
                bool comma_ends, std::size_t* advance);

// Width of an input field for `edit` on an integer item (I/G 12, B 33, O 12,
// Z 9 when the descriptor has none).
std::int32_t IntegerWidth(const DataEdit& edit);

// Reads an integer field: radix 10 takes an optional sign, radix 2, 8 and 16
// read an unsigned value whose 32 bits become the item.  Returns kOk or
// kErrConversion.
int ReadIntegerField(const Field& field, int radix, bool blank_zero,
                     std::int32_t* value);

// Edits an input field for an integer item under `edit` (I, G, B, O, Z;
// any other descriptor is kErrTypeMismatch).
int EditIntegerInput(const DataEdit& edit, const Field& field,
                     std::int32_t* value);

// Fills text[0, n) from an A field.  Any other descriptor is
// kErrTypeMismatch.
int EditTextInput(const DataEdit& edit, const Field& field, char* text,
                  std::size_t n);

// ---------------------------------------------------------------------------
// Output.  Each function appends exactly one field to *out, or returns an
// error number and appends nothing.

// Iw.m: at least m digits, "-" for a negative value, "+" under `plus`.
void AppendInteger(std::int64_t value, std::int32_t w, std::int32_t m,
                   bool plus, std::string* out);

// Unsigned digits in radix 2, 8 or 16 of the value's bit pattern (32 bits
// for a value in the 32-bit range, 64 bits otherwise), at least m of them.
void AppendRadix(std::int64_t value, int radix, std::int32_t w,
                 std::int32_t m, std::string* out);

// Fw.d of value * 10^scale, rounded from the exact binary value.
void AppendFixed(double value, std::int32_t w, std::int32_t d,
                 std::int32_t scale, bool plus, std::string* out);

// Aw: right-justified when w >= the text's length, else its first w
// characters.
void AppendText(std::string_view text, std::int32_t w, std::string* out);

// Dispatch on the descriptor for each kind of item.
int EditIntegerOutput(const DataEdit& edit, std::int64_t value,
                      std::string* out);
int EditRealOutput(const DataEdit& edit, double value, std::string* out);
int EditTextOutput(const DataEdit& edit, std::string_view text,
                   std::string* out);

}  // namespace fmtio

#endif  // ZUK_FMTIO_FIELD_EDIT_H_
