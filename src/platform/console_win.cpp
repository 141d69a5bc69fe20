// The Windows half of the console seam: cmd.exe hands "*.obj" over as typed, and a console
// shows text in its own code page (437 on many systems) unless it is given the characters.
#include <io.h>
#include <windows.h>

#include <algorithm>

#include "platform/console.h"
#include "platform/path_win.h"

const bool kToolExpandsArguments = true;

namespace {

// The narrow form of a name the system found, in the code page of the program's paths.
std::string Narrow(const wchar_t* name) {
  const UINT cp = PathCodePage();
  const int n = WideCharToMultiByte(cp, 0, name, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return std::string();
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(cp, 0, name, -1, &s[0], n, nullptr, nullptr);
  s.resize(static_cast<size_t>(n - 1));
  return s;
}

}  // namespace

std::vector<std::string> MatchingFiles(const std::string& pattern) {
  std::vector<std::string> files;
  std::wstring wide;
  if (!WidenPath(pattern.c_str(), &wide)) return files;
  const size_t cut = pattern.find_last_of("\\/:");
  const std::string folder = cut == std::string::npos ? std::string() : pattern.substr(0, cut + 1);
  WIN32_FIND_DATAW found;
  const HANDLE h =
      FindFirstFileExW(wide.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) return files;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      files.push_back(folder + Narrow(found.cFileName));
    }
  } while (FindNextFileW(h, &found));
  FindClose(h);
  std::sort(files.begin(), files.end());
  return files;
}

void WriteText(std::FILE* stream, const std::string& text) {
  const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode;
  if (h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &mode) || text.empty()) {
    std::fwrite(text.data(), 1, text.size(), stream);
    return;
  }
  // What the C runtime still holds goes first, so that the order stays as written.
  std::fflush(stream);
  const UINT cp = PathCodePage();
  const int size = static_cast<int>(text.size());
  const int n = MultiByteToWideChar(cp, 0, text.data(), size, nullptr, 0);
  if (n <= 0) return;
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(cp, 0, text.data(), size, &wide[0], n);
  DWORD written = 0;
  WriteConsoleW(h, wide.data(), static_cast<DWORD>(n), &written, nullptr);
}

// A console program's standard handles are never handed to the files it opens later.
void KeepStandardStreamsTaken() {}

bool StandardStreamWasClosed(StandardStream) {
  return false;
}

bool StandardErrorIsTerminal() {
  return _isatty(_fileno(stderr)) != 0;
}

bool PathIsStandardOutput(const char*) {
  return false;
}

bool PathIsStandardInput(const char*) {
  return false;
}

bool StandardOutputReaderGone() {
  return false;
}
