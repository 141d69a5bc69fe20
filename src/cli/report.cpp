#include "cli/report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kDelete = 0x7F;
// U+0080-U+009F, the C1 controls, are 0xC2 followed by 0x80-0x9F in UTF-8.
constexpr unsigned char kC1Lead = 0xC2;
constexpr unsigned char kC1First = 0x80;
constexpr unsigned char kC1Last = 0x9F;

int g_stdoutError = 0;  // the reason of the first failed flush of standard output

void AppendEscaped(std::string* s, unsigned char c) {
  static const char kHex[] = "0123456789abcdef";
  const char escaped[] = {'\\', 'x', kHex[c >> 4], kHex[c & 0xF]};
  s->append(escaped, sizeof escaped);
}

}  // namespace

std::string Shown(std::string_view text) {
  std::string s;
  s.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const unsigned char next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (c < kFirstPrintable || c == kDelete) {
      AppendEscaped(&s, c);
    } else if (c == kC1Lead && next >= kC1First && next <= kC1Last) {
      AppendEscaped(&s, c);
      AppendEscaped(&s, next);
      ++i;
    } else {
      s += static_cast<char>(c);
    }
  }
  return s;
}

void FlushStdout() {
  errno = 0;
  if (std::fflush(stdout) != 0 && g_stdoutError == 0) g_stdoutError = errno;
}

bool CloseStdout() {
  FlushStdout();
  // The reason is gone when only a flush inside stdio failed.
  int err = g_stdoutError;
  bool lost = err != 0 || std::ferror(stdout) != 0;
  errno = 0;
  // EBADF: standard output was closed before the start, and as the flush went through,
  // nothing was written to it.
  if (std::fclose(stdout) != 0 && !lost && errno != EBADF) {
    err = errno;
    lost = true;
  }
  if (!lost) return true;
  std::fprintf(stderr, "figmerg-cli: can't write standard output: %s\n",
               err != 0 ? std::strerror(err) : "write error");
  return false;
}
