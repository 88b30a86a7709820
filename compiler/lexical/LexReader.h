#pragma once
// Reading the scanner section of a grammar file into its model.
//
// The section opens with the word 'scanner' (in any letter case) where the
// tokens section would have its next declaration, and the word is not
// followed by a literal: 'scanner' followed by a quoted literal is a token of
// that name, as it always was. It ends at the keyword 'grammar'.
#include <cstdint>
#include <memory>

#include "LexModel.h"

class TSourceText;

// Whether the word at [begin, end) opens a scanner section.
bool OpensScannerSection(const TSourceText& text, std::uint32_t begin, std::uint32_t end);

// Reads the section whose word 'scanner' starts at begin. Never raises for
// any text: syntax errors are in the model's Errors, and the section ends at
// the first line whose first word is 'grammar' outside a quoted text or a
// class, or at the end of the text.
std::unique_ptr<TLexModel> ReadLexSection(const TSourceText& text, std::uint32_t begin);
