// What figmerg-cli prints about files: names shown with their control bytes escaped, and standard
// output's failures kept until the end, where they decide the exit code.
#include "cli/report.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/console.h"

namespace {

constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kDelete = 0x7F;
// U+0080-U+009F, the C1 controls, are 0xC2 followed by 0x80-0x9F in UTF-8.
constexpr unsigned char kC1Lead = 0xC2;
constexpr unsigned char kC1First = 0x80;
constexpr unsigned char kC1Last = 0x9F;

bool g_stdoutFailed = false;
int g_stdoutError = 0;  // the system's reason for the first failure, when it was known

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

void Say(std::FILE* stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (n > 0) {
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(&text[0], text.size(), format, again);
    text.resize(static_cast<size_t>(n));
    WriteText(stream, text);
  }
  va_end(again);
}

void FlushStdout() {
  // Some C runtimes write at each printf and others only when their buffer fills or is flushed;
  // either way errno then still holds the reason, as nothing else runs in between.
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return;
  if (!g_stdoutFailed) g_stdoutError = errno;
  g_stdoutFailed = true;
}

bool CloseStdout() {
  FlushStdout();
  errno = 0;
  // EBADF: standard output was closed before the start, and as the flush went through,
  // nothing was written to it.
  if (std::fclose(stdout) != 0 && !g_stdoutFailed && errno != EBADF) {
    g_stdoutError = errno;
    g_stdoutFailed = true;
  }
  if (!g_stdoutFailed) return true;
  // A reader that stopped early (head) wanted no more of the reports or the listing: as for cat
  // and grep, nothing to complain about.
  if (g_stdoutError == EPIPE) return true;
  Say(stderr, "figmerg-cli: can't write standard output: %s\n",
      g_stdoutError != 0 ? std::strerror(g_stdoutError) : "write error");
  return false;
}
