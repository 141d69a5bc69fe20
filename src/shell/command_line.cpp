#include "shell/command_line.h"

#include "platform/path_chars.h"

namespace {

template <class Char>
bool IsBlank(Char c) {
  return c == ' ' || c == '\t';
}

// The program name: up to the first blank, or, when it opens with a quote, up to the closing
// quote (and on to the next blank), with no backslash rule, since paths end in backslashes.
template <class Char>
const Char* ProgramName(const Char* p, std::basic_string<Char>* name) {
  bool quoted = false;
  for (; *p != '\0'; ++p) {
    if (*p == '"') {
      quoted = !quoted;
    } else if (!quoted && IsBlank(*p)) {
      break;
    } else {
      *name += *p;
    }
  }
  return p;
}

// The rules look only at blanks, tabs, quotes and backslashes, so the narrow and the wide line
// split alike.
template <class Char>
std::vector<std::basic_string<Char>> Split(const Char* line) {
  std::vector<std::basic_string<Char>> words(1);
  const Char* p = ProgramName(line, &words[0]);
  for (;;) {
    while (IsBlank(*p)) ++p;
    if (*p == '\0') break;
    std::basic_string<Char> word;
    bool quoted = false;
    for (; *p != '\0' && (quoted || !IsBlank(*p)); ++p) {
      if (p[0] == '\\' && p[1] == '"') {
        word += '"';
        ++p;
      } else if (*p == '"') {
        quoted = !quoted;
      } else {
        word += *p;
      }
    }
    words.push_back(word);
  }
  return words;
}

}  // namespace

std::vector<std::string> SplitCommandLine(const char* line) {
  return Split(line);
}

std::vector<std::wstring> SplitCommandLine(const wchar_t* line) {
  return Split(line);
}

std::string CutToFit(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text;
  return text.substr(0, WholeCharsWithin(text.c_str(), limit));
}
