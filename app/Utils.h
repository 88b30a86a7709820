#pragma once
// Small routines shared by the desktop program and its settings. No Qt here.
#include <string>

// The folder of the running program, from /proc/self/exe, without a trailing
// "/" (so a program in "/" gives ""). "." when the link cannot be read.
std::string GetExeDir();

// Removes one final "\" from path, if there is one; nothing else.
std::string StripTrailingBackslash(const std::string& path);

// The first n bytes of s, all of s when it is shorter, empty when n <= 0.
std::string LeftStr(const std::string& s, int n);

// The last n bytes of s, all of s when it is shorter, empty when n <= 0.
std::string RightStr(const std::string& s, int n);
