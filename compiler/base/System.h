#pragma once
// What a program asks of the operating system besides files, threads and
// memory: its arguments, its standard streams and console, its environment,
// where it lies, and the words for the system's errors. SystemPosix.cpp and
// SystemWindows.cpp are its two sides; the text is UTF-8 on both.
#include <cstddef>
#include <string>
#include <vector>

// The command line in UTF-8, the program's name first. (On Windows argv is
// in the ANSI code page: the arguments come from the wide command line.)
std::vector<std::string> ProgramArguments(int argc, char** argv);

// The standard streams of a program, for as long as this object lives:
// input, output and error pass bytes unchanged, so that the programs write
// the same bytes everywhere (Windows' text mode would turn "\n" into
// "\r\n"), and a Windows console shows UTF-8 as UTF-8. Whatever it changes
// in the console is put back when it is destroyed. One per program, made
// first in main.
class TStandardStreams {
public:
  TStandardStreams();
  TStandardStreams(const TStandardStreams&) = delete;
  TStandardStreams& operator=(const TStandardStreams&) = delete;
  ~TStandardStreams();

  // Whether standard error is a terminal that shows the escape sequences of
  // colour. A Windows console does once its virtual terminal processing is
  // on, which this turns on when it can.
  bool StderrTakesColor();

private:
  unsigned OldCodePage = 0;         // the console's output code page, when changed
  void* ColorConsole = nullptr;     // the console whose mode was changed
  unsigned long OldConsoleMode = 0;  // and its mode before
};

// Reads up to size bytes of standard input, unbuffered: the count, 0 at its
// end, -1 when it cannot be read.
std::ptrdiff_t ReadStandardInput(char* buffer, std::size_t size);

// The value of an environment variable; empty when it is unset.
std::string EnvironmentVariable(const char* name);

// The absolute path of the running program, links resolved; empty when the
// system does not say.
std::string ProgramFile();

// The words for an error of the system (errno on POSIX, GetLastError on
// Windows), without a final period: "Permission denied". The errors that
// both systems know are worded alike on both.
std::string SystemErrorText(int error);

// The words for an errno value (ENOMEM), as Linux's C library puts them, on
// every system.
std::string ErrnoText(int error);
