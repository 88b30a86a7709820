#pragma once
// Renderers of findings for people and for tools: the text that GCC prints
// (position, severity, message, source line, caret), GCC's JSON shape, and a
// SARIF 2.1.0 log for code-scanning services. Each takes the whole list and
// writes to a stream (korvanec's standard error) as it goes, so that a
// report takes little memory however many findings it has; the Format
// variants return the same text.
//
// source may be null (the grammar could not be read): then no finding has a
// line or column, only the file. file is the grammar's path as the user gave
// it.
#include <ostream>
#include <string>

#include "Diagnostic.h"
#include "Source.h"

// GCC's text: for each finding
//   FILE:LINE:COL: warning: MESSAGE [-Woption]
//      12 |   S -> ( a )* a ;
//         |        ^~~~~~
// then each note the same way, then "FILE:LINE:COL: note: an input that
// reaches the conflict: a b 'c'" when the finding has an example. A finding
// without a place is "FILE: error: MESSAGE". Columns are byte columns; the
// caret line counts a UTF-8 character as one cell and a tab as one space.
// A line of more than 200 characters is shown as 160 of them around its
// marks, with "..." where text was left out (and "~~~" under it when the
// range goes on there).
// With color, GCC's escape sequences (bold position, red error, magenta
// warning, cyan note, green caret). Empty for no findings.
void WriteDiagnosticsText(std::ostream& out, const TDiagnostics& diagnostics, const TSourceText* source,
                          const std::string& file, bool color);
std::string FormatDiagnosticsText(const TDiagnostics& diagnostics, const TSourceText* source, const std::string& file,
                                  bool color);

// One JSON array in GCC's -fdiagnostics-format=json shape, and a line break:
// [{"kind", "message", "option" (warnings), "locations": [{"caret", "finish"}],
// "children": [notes], "example": [tokens]}]. "finish" is the last byte of
// the range (inclusive) and is left out for an empty range; a finding without
// a place has no locations. Bytes that are not UTF-8 become U+FFFD.
void WriteDiagnosticsJson(std::ostream& out, const TDiagnostics& diagnostics, const TSourceText* source,
                          const std::string& file);
std::string FormatDiagnosticsJson(const TDiagnostics& diagnostics, const TSourceText* source, const std::string& file);

// One SARIF 2.1.0 log, and a line break: one run of the tool "korvanec"
// with a rule for every warning option that occurs, a result for every
// finding (its notes as related locations, its example in
// properties.example). Regions count columns in Unicode code points, end
// column exclusive, as the run's columnKind says. With the URI of the
// manual (Manual.h), each rule's helpUri leads to the warning's part of it;
// without one, the rules have no helpUri.
void WriteDiagnosticsSarif(std::ostream& out, const TDiagnostics& diagnostics, const TSourceText* source,
                           const std::string& file, const std::string& manual = {});
std::string FormatDiagnosticsSarif(const TDiagnostics& diagnostics, const TSourceText* source,
                                   const std::string& file, const std::string& manual = {});

// The URI of a grammar path in a SARIF log (PathUri of Paths.h): a relative
// path stays relative (with "./" prefixes dropped), an absolute one becomes a
// file:// URI ("file:///C:/..." on Windows); bytes other than letters,
// digits, "-._~" and "/" are percent-encoded.
std::string SarifArtifactUri(const std::string& path);
