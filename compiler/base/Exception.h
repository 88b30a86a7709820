#pragma once
// The failure classes shared by every module: each failure is an exception
// object carrying one message text.
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "Range.h"

// A failure may also know where in the grammar it arose: the stages that
// know a place attach it as the failure passes through them, the innermost
// first (Place keeps the first one attached).
class Exception : public std::exception {
public:
  explicit Exception(std::string message) : Message(std::move(message)) {}
  const char* what() const noexcept override { return Message.c_str(); }
  const std::string& message() const noexcept { return Message; }

  bool HasRange() const { return Located; }
  TRange Range() const { return Where; }
  const std::vector<TNote>& Notes() const { return Explanations; }
  // Attaches range unless a place is attached already.
  void Place(TRange range) {
    if (Located) return;
    Located = true;
    Where = range;
  }
  void AddNote(TRange range, std::string text) { Explanations.push_back({range, std::move(text)}); }
  // Takes over the place and notes of another failure.
  void CopyPlace(const Exception& from) {
    Located = from.Located;
    Where = from.Where;
    Explanations = from.Explanations;
  }

private:
  std::string Message;
  bool Located = false;
  TRange Where;
  std::vector<TNote> Explanations;
};

// The platform's own failures.

// A file could not be opened, read, written or closed; the message names the
// path and the system's reason.
class EInOutError : public Exception {
public:
  using Exception::Exception;
};

// An index outside the bounds of a fixed array.
class ERangeError : public Exception {
public:
  ERangeError() : Exception("Range check error") {}
};

// 32-bit signed arithmetic that left its range.
class EIntOverflow : public Exception {
public:
  EIntOverflow() : Exception("Arithmetic overflow") {}
};

// Input nested deeper than the compiler's stack can follow.
class ENestingTooDeep : public Exception {
public:
  ENestingTooDeep() : Exception("The grammar is nested too deeply.") {}
};

// A grammar text that does not parse; the compilation holds its listing.
class ParseException : public Exception {
public:
  using Exception::Exception;
};

class ParseSyntaxErrorException : public ParseException {
public:
  ParseSyntaxErrorException() : ParseException("") {}
};

// Builds the message of an input/output failure: the path and the reason,
// error being the system's code for it (errno, or Windows' GetLastError).
std::string IoErrorMessage(const std::string& action, const std::string& path, int error);

// Adds two 32-bit signed integers, raising EIntOverflow when the sum leaves their range.
int32_t CheckedAdd(int32_t a, int32_t b);
