// The POSIX half of the console seam: the shell has expanded the arguments, and a terminal takes
// the bytes as they are.
#include <errno.h>
#include <fcntl.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/console.h"

const bool kToolExpandsArguments = false;

std::vector<std::string> MatchingFiles(const std::string& pattern) {
  std::vector<std::string> files;
  glob_t found = {};
  if (glob(pattern.c_str(), 0, nullptr, &found) == 0) {
    for (size_t i = 0; i < found.gl_pathc; ++i) {
      struct stat st;
      if (stat(found.gl_pathv[i], &st) == 0 && !S_ISDIR(st.st_mode)) {
        files.push_back(found.gl_pathv[i]);
      }
    }
  }
  globfree(&found);
  return files;
}

void WriteText(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

namespace {

bool g_closed[3];

}  // namespace

void KeepStandardStreamsTaken() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // Opened the other way round, so that what the stream is used for fails with EBADF as it
    // did. The lowest free descriptor is the one just found closed.
    const int flags = fd == STDIN_FILENO ? O_WRONLY : O_RDONLY;
    if (open("/dev/null", flags) == fd) g_closed[fd] = true;
  }
}

bool StandardStreamWasClosed(StandardStream s) {
  return g_closed[static_cast<int>(s)];
}

bool StandardErrorIsTerminal() {
  return isatty(STDERR_FILENO) != 0;
}

bool PathIsStandardOutput(const char* path) {
  struct stat named;
  struct stat out;
  return stat(path, &named) == 0 && fstat(STDOUT_FILENO, &out) == 0 && named.st_dev == out.st_dev &&
         named.st_ino == out.st_ino;
}
