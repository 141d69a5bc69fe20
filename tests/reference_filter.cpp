#include "reference_filter.h"

#include <cctype>
#include <set>
#include <string>
#include <vector>

namespace {

const char* const kHumanParts[] = {
    "abdomen",  "chest",   "genital",  "head",    "hip",     "lcollar", "lefteye", "lfoot",
    "lforearm", "lhand",   "lindex1",  "lindex2", "lindex3", "lmid1",   "lmid2",   "lmid3",
    "lpinky1",  "lpinky2", "lpinky3",  "lring1",  "lring2",  "lring3",  "lshin",   "lshldr",
    "lthigh",   "lthumb1", "lthumb2",  "lthumb3", "ltoe",    "neck",    "rcollar", "rfoot",
    "rforearm", "rhand",   "righteye", "rindex1", "rindex2", "rindex3", "rmid1",   "rmid2",
    "rmid3",    "rpinky1", "rpinky2",  "rpinky3", "rring1",  "rring2",  "rring3",  "rshin",
    "rshldr",   "rthigh",  "rthumb1",  "rthumb2", "rthumb3", "rtoe",
};

std::string Folded(const std::string& s) {
  std::string folded;
  for (char c : s) folded += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  return folded;
}

// A part list's names, folded: every line end made an LF, then line by line.
std::vector<std::string> ListedParts(std::string text) {
  for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
  for (char& c : text) {
    if (c == '\r') c = '\n';
  }
  std::vector<std::string> names;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && (line[0] == ' ' || line[0] == '\t')) line.erase(0, 1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    if (!line.empty() && line[0] != '#') names.push_back(Folded(line));
  }
  return names;
}

bool IsHuman(const std::string& name, const std::string* partList) {
  const std::string folded = Folded(name);
  if (partList != nullptr) {
    for (const std::string& part : ListedParts(*partList)) {
      if (folded == part) return true;
    }
    return false;
  }
  for (const char* part : kHumanParts) {
    if (folded == part) return true;
  }
  return false;
}

struct Line {
  std::string text;
  bool ended;
};

std::vector<Line> SplitLines(std::string input) {
  const size_t sub = input.find('\x1a');
  if (sub != std::string::npos) input.resize(sub);
  std::vector<Line> lines;
  std::string current;
  for (size_t i = 0; i < input.size(); ++i) {
    const char c = input[i];
    if (c == '\r' || c == '\n') {
      lines.push_back({current, true});
      current.clear();
      if (c == '\r' && i + 1 < input.size() && input[i + 1] == '\n') ++i;
    } else {
      current += c;
    }
  }
  if (!current.empty()) lines.push_back({current, false});
  return lines;
}

// A name without its trailing blanks and tabs.
std::string Trimmed(std::string name) {
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
  return name;
}

bool StartsWith(const std::string& s, const char* start) {
  return s.compare(0, std::char_traits<char>::length(start), start) == 0;
}

}  // namespace

ReferenceResult ReferenceConsolidate(const std::string& input, const ReferenceOptions& options) {
  ReferenceResult r;
  std::string lastObject;
  bool groupKnown = false;  // whether a group line was written since the last grouping line
  std::string lastGroup;
  std::set<std::string> figures;
  for (const Line& line : SplitLines(input)) {
    const std::string& t = line.text;
    const bool group = StartsWith(t, "g ");
    const size_t colon = t.find(':');
    const bool rewrite = group && colon != std::string::npos &&
                         (options.allParts || IsHuman(t.substr(2, colon - 2), options.partList));
    const std::string written = rewrite ? "g Figure_" + t.substr(colon + 1) : t;
    if (rewrite) {
      ++r.rewritten;
      figures.insert(t.substr(colon + 1));
    }
    if (options.objects) {
      if (t == "o" || StartsWith(t, "o ") || StartsWith(t, "o\t")) {
        lastObject = Trimmed(t.substr(t.size() > 1 ? 2 : 1));
        groupKnown = false;
      }
      if (t == "g" || StartsWith(t, "g\t")) groupKnown = false;
      // An indented "g" or "o" line, as a reader that trims lines sees it.
      const size_t first = t.find_first_not_of(" \t");
      if (first > 0 && first != std::string::npos && (t[first] == 'g' || t[first] == 'o') &&
          (first + 1 == t.size() || t[first + 1] == ' ' || t[first + 1] == '\t')) {
        groupKnown = false;
        if (t[first] == 'o') lastObject.clear();
      }
      if (group) {
        const std::string name = Trimmed(written.substr(2));
        if (groupKnown && name == lastGroup) continue;
        if (!name.empty() && name != lastObject) {
          r.output += "o " + name + "\r\n";
          lastObject = name;
        }
        groupKnown = true;
        lastGroup = name;
      }
    }
    r.output += written + (line.ended ? "\r\n" : "") + (rewrite ? "\r\n" : "");
  }
  r.figures = static_cast<long long>(figures.size());
  return r;
}
