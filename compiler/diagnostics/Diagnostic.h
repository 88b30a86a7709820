#pragma once
// Findings as values: what every consumer (korvanec's text, JSON and SARIF,
// the editor, the language server) reads. A finding says where it is as byte
// offsets into the grammar text; TSourceText turns them into lines and
// columns when a renderer needs them.
//
// A grammar can have a finding on every line (a million tokens that nothing
// uses), so a finding is kept small: its severity, warning, place, and what
// it says as the few names it needs plus the routine that makes its text
// from them (see the note on findings' texts). Notes and an example take
// room only when there are some.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Range.h"
#include "Warnings.h"

enum class TSeverity : std::uint8_t { Error, Warning, Note };

// A few strings in one block of memory: their number, then each one's
// length and bytes. Empty (no block) when there are none.
class TWords {
public:
  TWords() = default;
  TWords(std::initializer_list<std::string_view> words);
  TWords(const TWords& other);
  TWords& operator=(const TWords& other);
  TWords(TWords&&) noexcept = default;
  TWords& operator=(TWords&&) noexcept = default;

  std::size_t Size() const;
  std::string_view operator[](std::size_t i) const;

private:
  std::unique_ptr<char[]> Block;
};

// Note: findings' texts. A finding that says the same thing about different
// names ("token 'X' is used nowhere in the grammar; ...") keeps the names
// and a routine (TMessageMaker, a function without state) that makes its
// text from them; the text exists only while someone reads it (Message()).
// Any other finding keeps its text as it is.
class TDiagnostic {
public:
  using TMessageMaker = std::string (*)(const TWords& names);

  TDiagnostic() = default;
  TDiagnostic(const TDiagnostic& other);
  TDiagnostic& operator=(const TDiagnostic& other);
  TDiagnostic(TDiagnostic&&) noexcept = default;
  TDiagnostic& operator=(TDiagnostic&&) noexcept = default;

  // Where the finding is. HasRange is false only for failures that belong to
  // no place in the grammar (the file cannot be read, the output cannot be
  // written).
  TRange Range;
  bool HasRange = false;
  TSeverity Severity = TSeverity::Error;
  // The warning that reports it; none for errors. A warning made an error
  // by -Werror keeps it.
  std::optional<TWarning> Warning;

  // The warning's option without "-W" ("first-follow"); empty for errors.
  std::string_view Option() const { return Warning ? WarningName(*Warning) : std::string_view(); }
  std::string Message() const;
  const std::vector<TNote>& Notes() const;
  // For conflicts: a shortest input that reaches the conflict, one entry per
  // token, each written as the grammar writes it (a name, or a literal in
  // quotes).
  const std::vector<std::string>& Example() const;

  void SetMessage(std::string text);
  void SetMessage(TMessageMaker maker, TWords names);
  void AddNote(TNote note);
  void SetNotes(std::vector<TNote> notes);
  void SetExample(std::vector<std::string> example);

private:
  struct TMore {
    std::vector<TNote> Notes;
    std::vector<std::string> Example;
  };
  TMore& More();

  // Without a maker, Words holds the text itself.
  TMessageMaker Maker = nullptr;
  TWords Words;
  std::unique_ptr<TMore> Extra;
};

using TDiagnostics = std::vector<TDiagnostic>;
