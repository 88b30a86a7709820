// The parser file takes the place of the old one only when the compilation
// commits it: a discarded output leaves the folder exactly as it was, a
// committed one keeps the old file's mode and links, and pipes and devices
// are written in place. Failures to create name the output path as before.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "Emitter.h"
#include "Exception.h"
#include "TempDir.h"

namespace {

namespace fs = std::filesystem;

// Every entry under folder, by relative name: the bytes of a file, the text
// of a link, "<dir>" or "<other>". A stray temporary file shows up here.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> result;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().lexically_relative(folder).string();
    // Links must be tested first, because the other tests follow them: a link to a file would be
    // recorded with that file's bytes, and replacing the link by a real file would go unnoticed. A
    // pipe falls through to "<other>" and is not opened, since reading it could block.
    if (entry.is_symlink())
      result[name] = "<link " + fs::read_symlink(entry.path()).string() + ">";
    else if (entry.is_directory())
      result[name] = "<dir>";
    else if (entry.is_regular_file())
      result[name] = TempDir::Read(entry.path().string());
    else
      result[name] = "<other>";
  }
  return result;
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  // stat follows links, so for a link this is the mode of its target. The mask drops the file type
  // and keeps the permission, set-id and sticky bits.
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

mode_t CurrentUmask() {
  // The mask can be read only by setting it, so it is put back at once. It belongs to the whole
  // process: a file that another thread created in between would get too wide a mode.
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// Emits more than the emitter holds back, so that part of the text has been
// written before the end; returns the bytes emitted.
std::string EmitMuch(TEmitter& e) {
  std::string expected;
  const std::string line(100, 'x');
  // Emit ends each line with "\r\n" itself, so 2000 lines of 100 characters come to 204,000 bytes.
  for (int i = 0; i < 2000; ++i) {
    e.Emit(line);
    expected += line + "\r\n";
  }
  return expected;
}

std::string CreateFailure(const std::string& path, int error) {
  // The path is the one given to the emitter, even where a link leads elsewhere, and the reason is
  // the system's own text for the error.
  return "Cannot create file \"" + path + "\": " + std::strerror(error) + ".";
}

// --- Replacing a file, or creating one ---------------------------------------

enum class TEnd { Commit, Discard, Destroy };

struct ReplaceCase {
  // Also the last part of the test's name, so it must be unique within the suite and hold only
  // letters, digits and underscores.
  const char* Name;
  bool OldFileExists;
  TEnd End;
};

// GoogleTest finds this through the argument's namespace; without it a failing case would be
// printed as raw bytes.
void PrintTo(const ReplaceCase& c, std::ostream* out) { *out << c.Name; }

class ReplaceTest : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceTest, OnlyCommitChangesTheFolder) {
  const ReplaceCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.File("parser.pas");
  const std::string old = "old parser\r\n";
  if (c.OldFileExists) {
    dir.Write("parser.pas", old);
    // An uncommon mode, unlike the 0644 of a usual new file or the 0600 of a usual temporary one,
    // so finding it afterwards shows that it was carried over.
    ASSERT_EQ(::chmod(path.c_str(), 0604), 0);
  }
  const auto before = Snapshot(dir.Path);

  std::string expected;
  {
    // The block ends the emitter's life before the folder is compared. For TEnd::Destroy the
    // destructor alone must clean up; in the other cases it must do no harm after Commit or
    // Discard.
    TEmitter e(path);
    expected = EmitMuch(e);
    // Until the end, the folder shows nothing of the new text but the
    // temporary file beside the output.
    auto during = Snapshot(dir.Path);
    EXPECT_EQ(during.size(), before.size() + 1);
    if (c.OldFileExists) {
      // The index operator would add a missing name to the map, so the size is checked before it
      // is used.
      EXPECT_EQ(during["parser.pas"], old);
    }
    if (c.End == TEnd::Commit) e.Commit();
    if (c.End == TEnd::Discard) e.Discard();
  }

  if (c.End != TEnd::Commit) {
    // Snapshots compare names and contents but no modes, hence the separate check of the mode.
    EXPECT_EQ(Snapshot(dir.Path), before);
    if (c.OldFileExists) {
      EXPECT_EQ(ModeOf(path), 0604u);
    }
    return;
  }
  EXPECT_EQ(Snapshot(dir.Path), (std::map<std::string, std::string>{{"parser.pas", expected}}));
  // A new file gets what a plain creation would give, 0666 less the umask: with a umask of 022
  // that is 0644.
  EXPECT_EQ(ModeOf(path), c.OldFileExists ? 0604u : (0666u & ~CurrentUmask()));
}

INSTANTIATE_TEST_SUITE_P(OutputFile, ReplaceTest,
                         ::testing::Values(ReplaceCase{"CommitReplacesKeepingTheMode", true, TEnd::Commit},
                                           ReplaceCase{"DiscardKeepsTheOldFile", true, TEnd::Discard},
                                           ReplaceCase{"DestructorKeepsTheOldFile", true, TEnd::Destroy},
                                           ReplaceCase{"CommitCreatesWithTheUmask", false, TEnd::Commit},
                                           ReplaceCase{"DiscardCreatesNothing", false, TEnd::Discard},
                                           ReplaceCase{"DestructorCreatesNothing", false, TEnd::Destroy}),
                         [](const testing::TestParamInfo<ReplaceCase>& p) { return std::string(p.param.Name); });

TEST(OutputFile, LongestNameIsReplacedWhole) {
  TempDir dir;
  // 255 bytes is the longest file name that Linux allows. A temporary name made by adding to the
  // output's name would be too long here.
  const std::string name(255, 'p');
  const std::string path = dir.Write(name, "old");
  const auto before = Snapshot(dir.Path);
  {
    TEmitter e(path);
    e.Emit("new");
  }
  EXPECT_EQ(Snapshot(dir.Path), before);
  TEmitter e(path);
  e.Emit("new");
  e.Commit();
  EXPECT_EQ(Snapshot(dir.Path), (std::map<std::string, std::string>{{name, "new\r\n"}}));
}

TEST(OutputFile, FailedWriteAtCommitLeavesTheOldFile) {
  TempDir dir;
  const std::string path = dir.Write("parser.pas", "old parser");
  const auto before = Snapshot(dir.Path);
  TEmitter e(path);
  // Emitted before the limit is set, so that only what Commit still has to write can run into it.
  // The test therefore relies on the emitter holding back text at this size.
  e.Emit(std::string(5000, 'x'));

  // Files may grow to 1000 bytes only; the write fails instead of raising a signal.
  void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  rlimit oldLimit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &oldLimit), 0);
  rlimit limit = oldLimit;
  // Only the soft limit is lowered. The hard one stays, since a process without privileges could
  // not raise the soft limit again beyond it.
  limit.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  // The message is kept for later, so that the limit and the signal handler, which apply to the
  // whole process, are restored before the checks below can print anything.
  std::string message;
  try {
    e.Commit();
  } catch (const EInOutError& err) {
    message = err.message();
  }
  ::setrlimit(RLIMIT_FSIZE, &oldLimit);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(message, "Cannot write file \"" + path + "\": File too large.");
  // The failed commit must take its temporary file away too, or it would show up as a further
  // entry.
  EXPECT_EQ(Snapshot(dir.Path), before);
  EXPECT_NO_THROW(e.Commit());  // nothing is left to commit
  EXPECT_EQ(Snapshot(dir.Path), before);
}

// --- Symbolic links ------------------------------------------------------------

struct LinkCase {
  const char* Name;
  // The first link is the output path. The rest are steps on the way to the target, and a link may
  // be made before the thing it names exists.
  std::vector<std::pair<std::string, std::string>> Links;  // name, text ("@" stands for the folder)
  std::string Target;                                      // where the text must land
  bool TargetExists;
};

void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.Name; }

class LinkTest : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkTest, TargetIsReplacedAndTheLinkStays) {
  const LinkCase& c = GetParam();
  TempDir dir;
  fs::create_directory(dir.Path / "sub");
  for (const auto& [name, text] : c.Links) {
    std::string resolved = text;
    // The folder's path is known only when the test runs, so an absolute link is written as
    // "@/sub/real.pas" in the table and completed here.
    if (resolved.front() == '@') resolved = dir.Path.string() + resolved.substr(1);
    fs::create_symlink(resolved, dir.Path / name);
  }
  if (c.TargetExists) {
    dir.Write(c.Target, "old");
    ASSERT_EQ(::chmod(dir.File(c.Target).c_str(), 0640), 0);
  }
  const std::string path = dir.File(c.Links.front().first);
  const auto before = Snapshot(dir.Path);

  {
    TEmitter e(path);
    e.Emit("new");
    e.Discard();
  }
  // Discarding comes first, on the untouched folder: for the dangling link this shows that the
  // missing target is not created before a commit.
  EXPECT_EQ(Snapshot(dir.Path), before);

  TEmitter e(path);
  e.Emit("new");
  e.Commit();
  auto expected = before;
  // Only the target's entry differs. For the dangling link this adds an entry, as the file is
  // created where the link points.
  expected[c.Target] = "new\r\n";
  EXPECT_EQ(Snapshot(dir.Path), expected);  // the links unchanged, nothing else added
  if (c.TargetExists) {
    EXPECT_EQ(ModeOf(dir.File(c.Target)), 0640u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    OutputFile, LinkTest,
    ::testing::Values(LinkCase{"ToAFile", {{"parser.pas", "real.pas"}}, "real.pas", true},
                      LinkCase{"ToAnotherFolder", {{"parser.pas", "sub/real.pas"}}, "sub/real.pas", true},
                      LinkCase{"Absolute", {{"parser.pas", "@/sub/real.pas"}}, "sub/real.pas", true},
                      LinkCase{"Chain", {{"parser.pas", "mid.pas"}, {"mid.pas", "sub/real.pas"}}, "sub/real.pas", true},
                      LinkCase{"RelativeToItsOwnFolder", {{"parser.pas", "sub/mid.pas"}, {"sub/mid.pas", "real.pas"}},
                               "sub/real.pas", true},
                      LinkCase{"Dangling", {{"parser.pas", "sub/new.pas"}}, "sub/new.pas", false}),
    [](const testing::TestParamInfo<LinkCase>& p) { return std::string(p.param.Name); });

// --- Pipes, devices and descriptors: written in place -------------------------

TEST(OutputFile, FifoIsWrittenInPlace) {
  TempDir dir;
  const std::string path = dir.File("parser.pas");
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  // The test holds a writer of its own until the end, so that the reader
  // neither waits for the emitter to appear nor hangs when it never does.
  int readFd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(readFd, 0);
  // Opening without blocking let the reader start with no writer present. The flag is cleared
  // again so that read waits for data instead of failing while the pipe is empty.
  ASSERT_EQ(::fcntl(readFd, F_SETFL, 0), 0);
  // This opens without waiting because a reader already exists, so it has to come after readFd.
  int holdFd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(holdFd, 0);
  std::string received;
  // The pipe must be drained while the emitter writes: a Linux pipe holds 64 KiB by default, and
  // the 204,000 bytes would otherwise block the emitter for good.
  std::thread reader([&] {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(readFd, buffer, sizeof buffer)) > 0) received.append(buffer, static_cast<std::size_t>(n));
  });

  std::string expected;
  try {
    TEmitter e(path);
    expected = EmitMuch(e);
    e.Commit();
  } catch (const EInOutError& err) {
    // The exception must not leave the test here, since destroying a thread that is not joined
    // ends the program.
    ADD_FAILURE() << err.message();
  }
  ::close(holdFd);
  // The reader stops when read returns 0, which happens only once no writer is left. So the
  // emitter must be gone and holdFd closed before this wait.
  reader.join();
  ::close(readFd);

  EXPECT_EQ(received, expected);
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(Snapshot(dir.Path).size(), 1u);
}

TEST(OutputFile, DescriptorLinkIsWrittenInPlace) {
  // /dev/stdout leads to a link like this one; the open file behind it
  // must get the text, not a new file under its name.
  TempDir dir;
  const std::string file = dir.Write("stdout.txt", "");
  int fd = ::open(file.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  struct stat st {};
  ASSERT_EQ(::fstat(fd, &st), 0);
  // Opening this path reaches the file open under that number, although its link text reads like
  // an ordinary file name.
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  {
    TEmitter e(path);
    e.Emit("to the descriptor");
    e.Commit();
  }
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  ::close(fd);
  // An equal inode shows that the name still leads to the same file, written in place; a
  // replacement would have a new one.
  EXPECT_EQ(after.st_ino, st.st_ino);
  EXPECT_EQ(Snapshot(dir.Path), (std::map<std::string, std::string>{{"stdout.txt", "to the descriptor\r\n"}}));
}

TEST(OutputFile, FullDeviceFailsAtCommitNamingThePath) {
  TempDir dir;
  const std::string link = dir.File("parser.pas");
  fs::create_symlink("/dev/full", link);
  // /dev/full can be opened, but each write to it fails for want of space. The failure must name
  // the path as given, so the second round expects the link and not the device.
  for (const std::string& path : {std::string("/dev/full"), link}) {
    SCOPED_TRACE(path);
    TEmitter e(path);
    e.Emit("text");
    try {
      e.Commit();
      ADD_FAILURE() << "no failure";
    } catch (const EInOutError& err) {
      EXPECT_EQ(err.message(), "Cannot write file \"" + path + "\": No space left on device.");
    }
  }
  // The link still stands, so the failed commit neither replaced it nor left a file beside it.
  EXPECT_EQ(Snapshot(dir.Path), (std::map<std::string, std::string>{{"parser.pas", "<link /dev/full>"}}));
}

// --- Outputs that cannot be created ---------------------------------------------

struct CreateFailureCase {
  const char* Name;
  bool NeedsNonRoot;  // works through permission bits, which do not stop root
  // Runs before the snapshot is taken, so what it creates counts as part of the folder's old
  // state.
  std::function<std::string(const TempDir&)> Prepare;  // returns the output path
  int Error;
};

void PrintTo(const CreateFailureCase& c, std::ostream* out) { *out << c.Name; }

class CreateFailureTest : public ::testing::TestWithParam<CreateFailureCase> {};

TEST_P(CreateFailureTest, RaisesInTheConstructorAndLeavesAllAsItWas) {
  const CreateFailureCase& c = GetParam();
  if (c.NeedsNonRoot && ::geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
  TempDir dir;
  const std::string path = c.Prepare(dir);
  const auto before = Snapshot(dir.Path);
  try {
    TEmitter e(path);
    // Reached only if the constructor did not throw. It records the failure and goes on, so the
    // folder is still compared.
    ADD_FAILURE() << "created";
  } catch (const EInOutError& err) {
    EXPECT_EQ(err.message(), CreateFailure(path, c.Error));
  }
  EXPECT_EQ(Snapshot(dir.Path), before);
}

INSTANTIATE_TEST_SUITE_P(
    OutputFile, CreateFailureTest,
    ::testing::Values(
        CreateFailureCase{"MissingFolder", false, [](const TempDir& d) { return d.File("none/parser.pas"); }, ENOENT},
        CreateFailureCase{"OutputIsAFolder", false,
                          [](const TempDir& d) {
                            fs::create_directory(d.Path / "parser.pas");
                            return d.File("parser.pas");
                          },
                          EISDIR},
        CreateFailureCase{"NameEndsInASlash", false, [](const TempDir& d) { return d.File("parser.pas/"); }, EISDIR},
        CreateFailureCase{"FolderIsAFile", false,
                          [](const TempDir& d) { return d.Write("file", "x") + "/parser.pas"; }, ENOTDIR},
        CreateFailureCase{"LinkLoop", false,
                          [](const TempDir& d) {
                            // The two links name each other, so following them never reaches a
                            // file and the system gives ELOOP.
                            fs::create_symlink("b.pas", d.Path / "a.pas");
                            fs::create_symlink("a.pas", d.Path / "b.pas");
                            return d.File("a.pas");
                          },
                          ELOOP},
        CreateFailureCase{"ReadOnlyFile", true,
                          [](const TempDir& d) {
                            // Renaming over a file needs write permission on its folder only, so a
                            // replacement would succeed here. The refusal must come from the
                            // file's own mode.
                            std::string path = d.Write("parser.pas", "old");
                            ::chmod(path.c_str(), 0444);
                            return path;
                          },
                          EACCES},
        CreateFailureCase{"LinkToReadOnlyFile", true,
                          [](const TempDir& d) {
                            ::chmod(d.Write("real.pas", "old").c_str(), 0444);
                            // The link itself does not forbid writing; the mode of the file behind
                            // it must decide.
                            fs::create_symlink("real.pas", d.Path / "parser.pas");
                            return d.File("parser.pas");
                          },
                          EACCES},
        CreateFailureCase{"ReadOnlyFolder", true,
                          [](const TempDir& d) {
                            // With mode 0555 the folder can be entered and listed, but nothing can
                            // be created in it, and there is no old file to write into.
                            fs::create_directory(d.Path / "sub");
                            ::chmod((d.Path / "sub").c_str(), 0555);
                            return d.File("sub/parser.pas");
                          },
                          EACCES}),
    [](const testing::TestParamInfo<CreateFailureCase>& p) { return std::string(p.param.Name); });

TEST(OutputFile, WritableFileInAReadOnlyFolderIsWrittenInPlace) {
  if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
  TempDir dir;
  fs::create_directory(dir.Path / "sub");
  const std::string path = dir.Write("sub/parser.pas", "old");
  // No temporary file can be made in this folder, but the old file may still be written. The mode
  // is set back at the end, because a file cannot be removed from a folder without write
  // permission.
  ASSERT_EQ(::chmod((dir.Path / "sub").c_str(), 0555), 0);
  {
    TEmitter e(path);
    e.Emit("new");
    e.Commit();
  }
  EXPECT_EQ(Snapshot(dir.Path), (std::map<std::string, std::string>{{"sub", "<dir>"}, {"sub/parser.pas", "new\r\n"}}));
  ::chmod((dir.Path / "sub").c_str(), 0755);
}

}  // namespace
