// The POSIX half of the console seam: the shell has expanded the arguments, and a terminal takes
// the bytes as they are.
#include <errno.h>
#include <fcntl.h>
#include <glob.h>
#include <poll.h>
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

// A pipe's end opened the other way round: what the stream is used for fails with EBADF as it
// did, and the pipe is a file of its own, so that no name but the stream's own (/dev/stdin) is
// ever taken for the closed stream. The lowest free descriptor is the one just found closed.
bool TakeWithPipeEnd(int fd) {
  int ends[2];
  if (pipe(ends) != 0) return false;
  const int kept = ends[fd == STDIN_FILENO ? 1 : 0];
  const int other = ends[fd == STDIN_FILENO ? 0 : 1];
  bool taken = kept == fd;
  if (!taken) taken = dup2(kept, fd) == fd;
  if (kept != fd) close(kept);
  if (other != fd) close(other);
  return taken;
}

}  // namespace

void KeepStandardStreamsTaken() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (TakeWithPipeEnd(fd)) {
      g_closed[fd] = true;
    } else if (open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY) == fd) {
      g_closed[fd] = true;
    }
  }
}

bool StandardStreamWasClosed(StandardStream s) {
  return g_closed[static_cast<int>(s)];
}

bool StandardErrorIsTerminal() {
  return isatty(STDERR_FILENO) != 0;
}

namespace {

bool PathIsDescriptor(const char* path, int fd) {
  struct stat named;
  struct stat open;
  return stat(path, &named) == 0 && fstat(fd, &open) == 0 && named.st_dev == open.st_dev &&
         named.st_ino == open.st_ino;
}

}  // namespace

bool PathIsStandardOutput(const char* path) {
  return PathIsDescriptor(path, STDOUT_FILENO);
}

bool PathIsStandardInput(const char* path) {
  return PathIsDescriptor(path, STDIN_FILENO);
}

bool StandardOutputReaderGone() {
  // A pipe's writing end shows POLLERR once its last reader has closed it.
  struct stat out;
  if (fstat(STDOUT_FILENO, &out) != 0 || !S_ISFIFO(out.st_mode)) return false;
  pollfd p = {STDOUT_FILENO, POLLOUT, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & POLLERR) != 0;
}
