// The Windows program's own command-line splitting, as a table of lines and the words they give.
#include "shell/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/path_chars.h"

namespace {

using Words = std::vector<std::string>;

TEST(command_line_test, splits_by_the_programs_rules) {
  struct {
    const char* line;
    Words words;
  } const kLines[] = {
      {"figmerg.exe", {"figmerg.exe"}},
      {"figmerg.exe fig.obj", {"figmerg.exe", "fig.obj"}},
      {"figmerg.exe  \t fig.obj \t", {"figmerg.exe", "fig.obj"}},
      {"\"C:\\Program Files\\figmerg.exe\"", {"C:\\Program Files\\figmerg.exe"}},
      {"\"C:\\Program Files\\figmerg.exe\" fig.obj", {"C:\\Program Files\\figmerg.exe", "fig.obj"}},
      {"\"C:\\My Tools\\\" x", {"C:\\My Tools\\", "x"}},
      {"figmerg.exe \"C:\\My Meshes\\fig.obj\"", {"figmerg.exe", "C:\\My Meshes\\fig.obj"}},
      {"figmerg.exe a.obj b.obj", {"figmerg.exe", "a.obj", "b.obj"}},
      {"figmerg.exe C:\\My\" \"Meshes\\fig.obj", {"figmerg.exe", "C:\\My Meshes\\fig.obj"}},
      {"figmerg.exe \"tab\there\"", {"figmerg.exe", "tab\there"}},
      {"figmerg.exe \"unclosed quote  runs", {"figmerg.exe", "unclosed quote  runs"}},
      {"figmerg.exe say\\\"hi\\\"", {"figmerg.exe", "say\"hi\""}},
      {"figmerg.exe C:\\dir\\fig.obj", {"figmerg.exe", "C:\\dir\\fig.obj"}},
      {"figmerg.exe C:\\dir\\\\ x", {"figmerg.exe", "C:\\dir\\\\", "x"}},
      {"figmerg.exe *.obj ?.obj", {"figmerg.exe", "*.obj", "?.obj"}},
      {"figmerg.exe \"\"", {"figmerg.exe", ""}},
      {"figmerg.exe caf\xc3\xa9-\xe6\xb5\x8b.obj", {"figmerg.exe", "caf\xc3\xa9-\xe6\xb5\x8b.obj"}},
      {"", {""}},
  };
  for (const auto& l : kLines) {
    SCOPED_TRACE(l.line);
    EXPECT_EQ(SplitCommandLine(l.line), l.words);
  }
}

// The wide line, as the system hands it over, splits where the narrow one does: each byte of a
// table line widened on its own gives the same words, widened.
TEST(command_line_test, wide_lines_split_alike) {
  const char* const kLines[] = {
      "\"C:\\Program Files\\figmerg.exe\" \"C:\\My Meshes\\fig.obj\" b.obj",
      "figmerg.exe C:\\My\" \"Meshes\\fig.obj \"tab\there\"",
      "figmerg.exe say\\\"hi\\\" C:\\dir\\\\ \"\" \"unclosed  runs",
      "figmerg.exe caf\xc3\xa9-\xe6\xb5\x8b.obj",
  };
  for (const char* line : kLines) {
    SCOPED_TRACE(line);
    const std::string narrow = line;
    const std::wstring wide(narrow.begin(), narrow.end());
    Words widened;
    for (const std::wstring& w : SplitCommandLine(wide.c_str())) {
      std::string n;
      for (wchar_t c : w) n += static_cast<char>(c);
      widened.push_back(n);
    }
    EXPECT_EQ(widened, SplitCommandLine(line));
  }
  EXPECT_EQ(SplitCommandLine(L"figmerg.exe \"C:\\\u65e5\u672c.obj\""),
            (std::vector<std::wstring>{L"figmerg.exe", L"C:\\\u65e5\u672c.obj"}));
}

TEST(command_line_test, every_argument_is_counted) {
  std::string line = "figmerg.exe";
  for (int i = 0; i < 300; ++i) line += " a" + std::to_string(i);
  const Words words = SplitCommandLine(line.c_str());
  EXPECT_EQ(words.size(), 301u);
  EXPECT_EQ(words[1], "a0");
}

TEST(command_line_test, cut_keeps_whole_characters) {
  EXPECT_EQ(CutToFit("abc", 5), "abc");
  EXPECT_EQ(CutToFit("abcdef", 3), "abc");
  EXPECT_EQ(CutToFit("ab\xc3\xa9", 3), "ab") << "never half of a two-byte character";
  EXPECT_EQ(CutToFit("a\xe6\xb5\x8b", 3), "a");
  EXPECT_EQ(CutToFit("a\xe6\xb5\x8b", 4), "a\xe6\xb5\x8b");
}

// n copies of one character, in UTF-8.
std::string Repeat(const char* c, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += c;
  return s;
}

// A path is measured in the UTF-16 units of its wide form, whatever its script: the program
// takes kMaxPathUnits of them, one more is refused, and the narrow buffer holds the longest.
TEST(command_line_test, paths_are_measured_in_utf16_units) {
  const std::string drive = "C:\\";  // three units
  const size_t rest = kMaxPathUnits - 3;
  struct {
    const char* name;
    std::string path;
    size_t units;
  } const kPaths[] = {
      {"empty", "", 0},
      {"ASCII", "C:\\a.obj", 8},
      {"Latin, two bytes a unit", "caf\xc3\xa9", 4},
      {"Japanese, three bytes a unit", "\xe6\xa8\xa1\xe5\x9e\x8b", 2},
      {"emoji, a surrogate pair of four bytes", "\xf0\x9f\x98\x80x", 3},
      {"a byte that begins nothing", "a\xff", 2},
      {"cut inside a character", "a\xe6\xa8", 3},
      {"ASCII at the limit", drive + Repeat("a", rest), kMaxPathUnits},
      {"ASCII one past", drive + Repeat("a", rest + 1), kMaxPathUnits + 1},
      {"Greek at the limit", drive + Repeat("\xce\xb1", rest), kMaxPathUnits},
      {"Greek one past", drive + Repeat("\xce\xb1", rest + 1), kMaxPathUnits + 1},
      {"Japanese at the limit", drive + Repeat("\xe3\x81\x82", rest), kMaxPathUnits},
      {"Japanese one past", drive + Repeat("\xe3\x81\x82", rest + 1), kMaxPathUnits + 1},
      {"emoji at the limit", drive + Repeat("\xf0\x9f\x98\x80", rest / 2), kMaxPathUnits},
      {"emoji whose last pair crosses the limit",
       drive + "x" + Repeat("\xf0\x9f\x98\x80", rest / 2), kMaxPathUnits + 1},
  };
  for (const auto& p : kPaths) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(WideUnits(p.path.c_str()), p.units);
    const bool cut = EndsInsideChar(p.path.c_str());
    EXPECT_EQ(PathWithinLimit(p.path.c_str()), p.units <= kMaxPathUnits && !cut);
    if (p.units <= kMaxPathUnits) {
      EXPECT_LT(p.path.size(), kMaxPathBytes);
    }
  }
  EXPECT_EQ(Repeat("\xe3\x81\x82", kMaxPathUnits).size() + 1, kMaxPathBytes)
      << "the buffer is sized for the longest, three bytes to a unit";
}

}  // namespace
