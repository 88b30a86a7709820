#pragma once
// The current user's registry hive, kept in one text file in the export
// format of the registry editor:
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CURRENT_USER\quondale\korvane]
//   "Input"="/home/ada/calc.grm"
//   "Nodes"=dword:00000002
//
// Strings are "..." with the escapes \\ and \", 32-bit integers dword:XXXXXXXX,
// expandable strings hex(2):.. (the bytes of the string, normally UTF-16LE
// ending in 00,00); any other line is kept as it stands. Key and value names
// are matched without regard to ASCII letter case, as in the registry.
//
// Every read and write goes to the file afresh, so changes made meanwhile by
// a person or another copy of the program are seen and kept. A file that is
// missing, empty, truncated or garbled holds no values that cannot be read;
// a write keeps every line it does not replace.
#include <cstdint>
#include <string>

#include "Exception.h"

// $XDG_CONFIG_HOME/korvane/user.reg; XDG_CONFIG_HOME defaults to $HOME/.config,
// HOME to the user's home folder from the password database, that to ".".
std::string DefaultUserHivePath();

class TRegistry {
public:
  explicit TRegistry(std::string hivePath = DefaultUserHivePath());

  const std::string& HivePath() const noexcept { return Hive; }

  // Opens key (a path such as "quondale\\korvane") under HKEY_CURRENT_USER.
  // A key that is not in the file yet is opened when canCreate is true and
  // goes into the file with the first value written to it. Fails, without
  // throwing, when the key is missing and canCreate is false, or when the
  // file exists but cannot be read.
  bool OpenKey(const std::string& key, bool canCreate);
  // Forgets the open key; later reads and writes fail until one is opened.
  void CloseKey();
  // The open key ("quondale\\korvane"), empty when none is open.
  const std::string& CurrentPath() const noexcept { return Key; }

  // A string value, plain or expandable (returned unexpanded); raises
  // Exception when it is missing or of another type.
  std::string ReadString(const std::string& name);
  // A dword value; raises Exception for anything else.
  std::int32_t ReadInteger(const std::string& name);

  // Set a value, replacing one of the same name, and rewrite the file
  // atomically. Raises Exception naming the file and the reason; the file is
  // then as it was.
  void WriteString(const std::string& name, const std::string& value);
  void WriteInteger(const std::string& name, std::int32_t value);

private:
  std::string Lookup(const std::string& name);
  void WriteValue(const std::string& name, const std::string& data);

  std::string Hive;
  std::string Key;
  bool KeyOpen = false;
  std::string OpenFailure;  // why the last OpenKey failed, for the next write
};
