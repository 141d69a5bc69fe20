// The POSIX half of the console seam: the shell has expanded the arguments, and a terminal takes
// the bytes as they are.
#include <glob.h>
#include <sys/stat.h>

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
