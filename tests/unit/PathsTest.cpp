// Paths as both systems spell them: file names, folders, extensions and
// file:// URIs of POSIX and Windows paths, tested here whatever the system.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "Paths.h"

namespace {

// Checks the path functions by tables of input, style and expected result. The style is passed
// with every call, so both spellings are tested on either system. The tables cover splitting off
// folder and extension, turning a path into a URI and turning a file URI back into a path; single
// checks then settle which paths count as absolute.
constexpr TPathStyle Posix = TPathStyle::Posix;
constexpr TPathStyle Windows = TPathStyle::Windows;

// Only a dot inside the file name starts an extension, and not when it comes first: "dir.v2/calc"
// and ".grammar" both gain ".pas" and lose nothing. The folder drops its closing separator except
// at a root, as in "/" and "C:\". Literals are split after \x9F because the "e" that follows would
// be read as another hex digit.
TEST(Paths, FolderAndExtension) {
  // path, style, folder, with ".pas"
  const std::tuple<std::string, TPathStyle, std::string, std::string> cases[] = {
      {"calc.grm", Posix, "", "calc.pas"},
      {"dir.v2/calc", Posix, "dir.v2", "dir.v2/calc.pas"},
      {"a/b.c.grm", Posix, "a", "a/b.c.pas"},
      {".grammar", Posix, "", ".grammar.pas"},
      {"/g.grm", Posix, "/", "/g.pas"},
      {"a//b.grm", Posix, "a", "a//b.pas"},
      {"dir\\calc.grm", Posix, "", "dir\\calc.pas"},  // a name with a backslash in it
      {"dir.v2\\calc", Windows, "dir.v2", "dir.v2\\calc.pas"},
      {"Zo\xC3\xAB\\Grammatik gr\xC3\xB6\xC3\x9F" "e.grm", Windows, "Zo\xC3\xAB",
       "Zo\xC3\xAB\\Grammatik gr\xC3\xB6\xC3\x9F" "e.pas"},
      {"a/b\\.grm", Windows, "a/b", "a/b\\.grm.pas"},
      {"C:\\g.grm", Windows, "C:\\", "C:\\g.pas"},
      {"C:g.grm", Windows, "C:", "C:g.pas"},
      {"C:/dir/g", Windows, "C:/dir", "C:/dir/g.pas"},
      {"\\\\server\\share\\g.grm", Windows, "\\\\server\\share", "\\\\server\\share\\g.pas"},
  };
  for (const auto& [path, style, folder, pas] : cases) {
    EXPECT_EQ(FolderOfPath(path, style), folder) << path;
    EXPECT_EQ(ReplaceExtension(path, ".pas", style), pas) << path;
  }
}

// Absolute paths become file URIs, relative ones stay relative references without their leading
// "./". A colon in a relative path is escaped, since "c:" would read as a scheme. UTF-8 is escaped
// byte by byte, so the bytes C3 AB give %C3%AB. A UNC server becomes the host, while the doubled
// slash of "//tmp" shrinks to one under Posix, or tmp would become a host.
TEST(Paths, UriOfAPath) {
  const std::tuple<std::string, TPathStyle, std::string> cases[] = {
      {"g.grm", Posix, "g.grm"},
      {"./dir/g g.grm", Posix, "dir/g%20g.grm"},
      {"/tmp/a b/g.grm", Posix, "file:///tmp/a%20b/g.grm"},
      {"//tmp/g.grm", Posix, "file:///tmp/g.grm"},
      {"c:g.grm", Posix, "c%3Ag.grm"},
      {"a\\b%.grm", Posix, "a%5Cb%25.grm"},
      {"C:\\Users\\Zo\xC3\xAB\\Grammatik gr\xC3\xB6\xC3\x9F" "e.grm", Windows,
       "file:///C:/Users/Zo%C3%AB/Grammatik%20gr%C3%B6%C3%9Fe.grm"},
      {"z:/work/g.grm", Windows, "file:///z:/work/g.grm"},
      {"\\\\server\\share\\g.grm", Windows, "file://server/share/g.grm"},
      {".\\dir\\g.grm", Windows, "dir/g.grm"},
      {"dir\\g#1.grm", Windows, "dir/g%231.grm"},
      {"C:g.grm", Windows, "C%3Ag.grm"},  // on the drive's own working folder: no URI can say which
  };
  for (const auto& [path, style, uri] : cases) EXPECT_EQ(PathUri(path, style), uri) << path;
}

// Escapes are decoded once, so "100%25" gives "100%". Windows drops the slash before a drive and
// turns a host other than localhost into a UNC server. An empty result means the URI names no file
// path.
TEST(Paths, PathOfAFileUri) {
  const std::tuple<std::string, TPathStyle, std::string> cases[] = {
      {"file:///tmp/a%20b/g.grm", Posix, "/tmp/a b/g.grm"},
      {"file://localhost/tmp/g.grm", Posix, "/tmp/g.grm"},
      {"file:///c%3A/Users/g.grm", Posix, "/c:/Users/g.grm"},
      {"file:///c%3A/Users/Zo%C3%AB/g%20g.grm", Windows, "c:\\Users\\Zo\xC3\xAB\\g g.grm"},
      {"file:///C:/Users/g.grm", Windows, "C:\\Users\\g.grm"},
      {"file://server/share/g.grm", Windows, "\\\\server\\share\\g.grm"},
      {"file://localhost/C:/g.grm", Windows, "C:\\g.grm"},
      {"file:///100%25.grm", Windows, "\\100%.grm"},
      {"untitled:Untitled-1", Windows, ""},
      {"file:", Posix, ""},
  };
  for (const auto& [uri, style, path] : cases) EXPECT_EQ(FilePathOfUri(uri, style), path) << uri;
}

TEST(Paths, AbsolutePaths) {
  EXPECT_TRUE(IsAbsolutePath("/tmp", Posix));
  // Under Posix a drive and backslashes are ordinary characters of a relative name.
  EXPECT_FALSE(IsAbsolutePath("C:\\tmp", Posix));
  EXPECT_TRUE(IsAbsolutePath("C:\\tmp", Windows));
  // Windows takes either slash after the drive, but needs one of them.
  EXPECT_TRUE(IsAbsolutePath("c:/tmp", Windows));
  EXPECT_TRUE(IsAbsolutePath("\\\\server\\share", Windows));
  EXPECT_FALSE(IsAbsolutePath("C:tmp", Windows));    // relative to the drive's working folder
  EXPECT_FALSE(IsAbsolutePath("\\tmp", Windows));    // on the working folder's drive
  EXPECT_FALSE(IsAbsolutePath("tmp", Windows));
}

}  // namespace
