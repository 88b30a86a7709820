#pragma once
// Paths as text: where the file name starts, whether a path is absolute, its
// extension, and file:// URIs. Paths are UTF-8 throughout the compiler.
//
// POSIX separates folders with '/'. Windows takes '\' as well, and starts an
// absolute path with a drive ("C:\", "C:/") or a server ("\\server\share").
// Each function takes the style, the system's own by default, so that both
// are tested on either system.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

enum class TPathStyle { Posix, Windows };

#ifdef _WIN32
inline constexpr TPathStyle NativePathStyle = TPathStyle::Windows;
#else
inline constexpr TPathStyle NativePathStyle = TPathStyle::Posix;
#endif

bool IsPathSeparator(char c, TPathStyle style = NativePathStyle);

// Where the file name starts: after the last separator (or after the drive
// of "C:name"); 0 for a bare name.
std::size_t FileNameStart(std::string_view path, TPathStyle style = NativePathStyle);

// The folder part of path, without the separator after it: "" for a bare
// name (the working folder), the root itself for a name in the root ("/",
// "C:\").
std::string FolderOfPath(std::string_view path, TPathStyle style = NativePathStyle);

// The path with the extension of its file name replaced by extension (".pas"),
// or extension appended when the name has none; a dot that starts the name
// (a hidden file) begins no extension.
std::string ReplaceExtension(std::string_view path, std::string_view extension,
                             TPathStyle style = NativePathStyle);

bool IsAbsolutePath(std::string_view path, TPathStyle style = NativePathStyle);

// The URI of a path: an absolute path becomes a file:// URI ("file:///tmp/g.grm",
// "file:///C:/Users/g.grm", "file://server/share/g.grm"); a relative one
// stays relative, its "./" prefixes dropped. Separators become '/', and bytes
// other than letters, digits, "-._~" and '/' are percent-encoded (but for the
// ':' of a drive).
std::string PathUri(std::string_view path, TPathStyle style = NativePathStyle);

// The path that a file:// URI names, percent-decoded: "/tmp/g.grm"; on
// Windows "C:\Users\g.grm" for "file:///C:/Users/g.grm" and for
// "file:///c%3A/Users/g.grm" (as editors write them), and "\\server\share\g.grm"
// for "file://server/share/g.grm". Empty for another scheme.
std::string FilePathOfUri(std::string_view uri, TPathStyle style = NativePathStyle);

// std::filesystem paths from and to UTF-8 text. Never construct one from a
// std::string directly: on Windows that reads the bytes in the ANSI code page.
std::filesystem::path FsPath(std::string_view utf8);
std::string Utf8Path(const std::filesystem::path& path);
