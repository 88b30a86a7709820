// korvane-test-runner: runs the Windows programs many times in one start of
// Wine, as a build tool on Windows runs them (CreateProcessW, a command line
// quoted by the rules of the C runtime), and can hold a file open the way
// an editor or a viewer does while they run.
//
//   korvane-test-runner PLAN RESULTS
//
// Each line of PLAN (UTF-8) is one run, its fields separated by tabs:
//
//   NAME  FOLDER  HOLD  PROGRAM  ARGUMENT...
//
// The program starts in FOLDER with standard input empty, its standard output
// and error going to RESULTS\NAME.out and RESULTS\NAME.err; its exit status
// is written to RESULTS\NAME.status. HOLD is "-", or what to do to a file
// (named relative to FOLDER) for the length of the run:
//   read:FILE       open it, sharing it for reading only
//   readwrite:FILE  open it, sharing it for reading and writing, not removal
//   readonly:FILE   give it the read-only attribute (taken off afterwards)
// Exits with 0 when every line could be run.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

std::vector<std::string> Split(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = line.find(separator, start);
    fields.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return fields;
    start = end + 1;
  }
}

// One argument as the C runtime's command-line parser reads it back.
void AppendQuoted(std::wstring& line, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  for (std::size_t i = 0;; ++i) {
    std::size_t backslashes = 0;
    while (i < arg.size() && arg[i] == L'\\') {
      ++i;
      ++backslashes;
    }
    if (i == arg.size()) {
      line.append(backslashes * 2, L'\\');
      break;
    }
    if (arg[i] == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    line += arg[i];
  }
  line += L'"';
}

HANDLE OpenOutput(const std::wstring& path, SECURITY_ATTRIBUTES& inherit) {
  return ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

bool WriteText(const std::wstring& path, const std::string& text) {
  const HANDLE file =
      ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != 0;
  ::CloseHandle(file);
  return ok;
}

// Runs one line of the plan; false when it could not be run at all.
bool RunLine(const std::vector<std::string>& fields, const std::wstring& results) {
  const std::wstring name = Wide(fields[0]);
  const std::wstring folder = Wide(fields[1]);
  const std::string hold = fields[2];
  std::wstring command;
  for (std::size_t i = 3; i < fields.size(); ++i) {
    if (i > 3) command += L' ';
    AppendQuoted(command, Wide(fields[i]));
  }

  // What is done to a file for the length of the run.
  HANDLE held = INVALID_HANDLE_VALUE;
  std::wstring readOnly;
  if (hold != "-") {
    const std::size_t colon = hold.find(':');
    const std::string how = hold.substr(0, colon);
    const std::wstring file = folder + L"\\" + Wide(hold.substr(colon + 1));
    if (how == "readonly") {
      readOnly = file;
      if (!::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY)) return false;
    } else {
      const DWORD share = how == "read" ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE;
      held = ::CreateFileW(file.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (held == INVALID_HANDLE_VALUE) return false;
    }
  }

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const HANDLE in = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  const HANDLE out = OpenOutput(results + L"\\" + name + L".out", inherit);
  const HANDLE err = OpenOutput(results + L"\\" + name + L".err", inherit);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  bool ran = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(), &startup,
                              &process) != 0;
  DWORD status = 0;
  if (ran) {
    ::WaitForSingleObject(process.hProcess, INFINITE);
    ::GetExitCodeProcess(process.hProcess, &status);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
  } else {
    std::fprintf(stderr, "cannot start %s (error %lu)\n", fields[3].c_str(), ::GetLastError());
  }
  ::CloseHandle(in);
  ::CloseHandle(out);
  ::CloseHandle(err);
  if (held != INVALID_HANDLE_VALUE) ::CloseHandle(held);
  if (!readOnly.empty()) ::SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
  return ran && WriteText(results + L"\\" + name + L".status", std::to_string(status) + "\n");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: korvane-test-runner PLAN RESULTS\n");
    return 2;
  }
  FILE* plan = _wfopen(argv[1], L"rb");
  if (plan == nullptr) {
    std::fprintf(stderr, "cannot open the plan\n");
    return 2;
  }
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, plan)) > 0;) text.append(buffer, n);
  std::fclose(plan);
  int failures = 0;
  for (const std::string& line : Split(text, '\n')) {
    if (line.empty()) continue;
    const std::vector<std::string> fields = Split(line, '\t');
    if (fields.size() < 4 || !RunLine(fields, argv[2])) {
      std::fprintf(stderr, "could not run: %s\n", line.c_str());
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}
