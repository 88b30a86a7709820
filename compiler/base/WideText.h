#pragma once
// Windows only: the UTF-8 text of the compiler and the UTF-16 text of the
// system's functions (their "W" forms, which take any file name).
#include <string>
#include <string_view>

#include <windows.h>

// Not named by every version of the system's headers.
#ifndef ERROR_DIRECTORY_NOT_SUPPORTED
#define ERROR_DIRECTORY_NOT_SUPPORTED 336L
#endif

std::wstring WideText(std::string_view utf8);
std::string Utf8Text(std::wstring_view wide);

// The path for CreateFileW and its kin. One too long for the system's usual
// limit is made absolute and spelled out with the "\\?\" prefix.
std::wstring WidePath(const std::string& utf8);
