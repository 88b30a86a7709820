#pragma once
// Findings as values: what every consumer (korvanec's text, JSON and SARIF,
// the editor, the language server) reads. A finding says where it is as byte
// offsets into the grammar text; TSourceText turns them into lines and
// columns when a renderer needs them.
#include <cstdint>
#include <string>
#include <vector>

// A half-open range of byte offsets into the grammar text. An empty range
// (Begin == End) marks a point, such as the place just after a token.
struct TRange {
  std::uint32_t Begin = 0;
  std::uint32_t End = 0;
  friend bool operator==(const TRange&, const TRange&) = default;
};

enum class TSeverity { Error, Warning, Note };

// A secondary place that explains a finding: "'a' follows the loop here".
struct TNote {
  TRange Range;
  std::string Message;
};

struct TDiagnostic {
  TSeverity Severity = TSeverity::Error;
  // The warning's option without "-W" ("first-follow"); empty for errors.
  std::string Option;
  std::string Message;
  // Where the finding is. HasRange is false only for failures that belong to
  // no place in the grammar (the file cannot be read, the output cannot be
  // written).
  bool HasRange = false;
  TRange Range;
  std::vector<TNote> Notes;
  // For conflicts: a shortest input that reaches the conflict, one entry per
  // token, each written as the grammar writes it (a name, or a literal in
  // quotes).
  std::vector<std::string> Example;
};

using TDiagnostics = std::vector<TDiagnostic>;
