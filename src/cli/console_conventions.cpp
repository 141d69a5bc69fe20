// Windows console tools' own argument conventions: a help switch and wildcards.
#include "cli/console_conventions.h"

#include <cstring>

bool IsSlashHelp(const char* a) {
  return std::strcmp(a, "/?") == 0 || std::strcmp(a, "/h") == 0 || std::strcmp(a, "/H") == 0;
}

bool HasWildcard(const std::string& name) {
  return name.find_first_of("*?") != std::string::npos;
}

std::string ExpandWildcards(std::vector<std::string>* inputs, FileMatcher match) {
  std::vector<std::string> expanded;
  for (const std::string& in : *inputs) {
    if (!HasWildcard(in)) {
      expanded.push_back(in);
      continue;
    }
    const std::vector<std::string> files = match(in);
    if (files.empty()) return in;
    expanded.insert(expanded.end(), files.begin(), files.end());
  }
  inputs->swap(expanded);
  return std::string();
}
