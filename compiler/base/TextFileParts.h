#pragma once
// What the two sides of TextFile.h (TextFilePosix.cpp, TextFileWindows.cpp)
// share: the names of the temporary files beside an output.
#include <cstddef>
#include <cstdint>
#include <string>

namespace textfile {

constexpr std::size_t MaxTempStem = 240;  // keeps ".name.XXXXXX" within a file name's limit
constexpr int MaxTempTries = 100;

// name in folder ("" is the working folder).
std::string JoinPath(const std::string& folder, const std::string& name);

// A name for the temporary file beside end: ".NAME.XXXXXX" in end's folder,
// with six letters that differ on every call (of this or another process).
std::string TempNameBeside(const std::string& end, std::uint64_t processId);

}  // namespace textfile
