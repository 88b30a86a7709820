#pragma once
// The rewrites of a grammar's text that the quick fixes and the
// refactorings share (QuickFixes.cpp, Rewrites.cpp, Refactors.cpp). Each
// keeps the language the grammar accepts; code blocks travel with the
// element they follow, and a rewrite that would copy, drop or reorder one
// says so in its title or is not made.
#include <cstdint>
#include <string>
#include <vector>

#include "LanguageServices.h"

// The fixes of the conflicts and errors that a rewrite removes: left
// recursion, a shared prefix (first-first, "is ambiguous"), a case label
// that lacks tokens (missing-label), a loop or optional part followed by
// what it takes (first-follow). Appended to out; why one is not made is
// appended to whyNot when it is given.
void ConflictFixes(const TCompilation& compilation, const TDiagnostic& finding, std::vector<TFix>& out,
                   std::vector<std::string>* whyNot = nullptr);

// Inlining the production called at element (a call): the edits that put
// its right-hand side in place of the call, or none with the reason in
// whyNot.
std::vector<TTextEdit> InlineCall(const TCompilation& compilation, std::int32_t element, std::string& whyNot);
