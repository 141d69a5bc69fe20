// Windows console tools' argument conventions, portable: the help switch told from a path, and
// wildcards expanded through a scripted file list; and the POSIX file matcher on a real folder.
#include "cli/console_conventions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "temp_folder.h"

namespace {

using Names = std::vector<std::string>;

TEST(console_conventions_test, slash_help_is_told_from_paths) {
  const struct {
    const char* arg;
    bool help;
  } cases[] = {
      {"/?", true},     {"/h", true},   {"/H", true},   {"/?x", false},
      {"/help", false}, {"?", false},   {"-?", false},  {"/", false},
      {"C:/h", false},  {"/h/", false}, {"//?", false}, {"/hip.obj", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    EXPECT_EQ(IsSlashHelp(c.arg), c.help);
  }
}

// Stands in for the system: "*.obj" and "C:\\m\\?.obj" match, everything else matches nothing.
Names Scripted(const std::string& pattern) {
  if (pattern == "*.obj") return {"a.obj", "b.obj"};
  if (pattern == "C:\\m\\?.obj") return {"C:\\m\\x.obj"};
  return {};
}

TEST(console_conventions_test, wildcards_expand_in_place_and_in_order) {
  const struct {
    const char* what;
    Names inputs;
    std::string unmatched;
    Names after;
  } cases[] = {
      {"no wildcard", {"fig.obj", "-"}, "", {"fig.obj", "-"}},
      {"one pattern", {"*.obj"}, "", {"a.obj", "b.obj"}},
      {"patterns among names",
       {"x.obj", "*.obj", "-", "C:\\m\\?.obj"},
       "",
       {"x.obj", "a.obj", "b.obj", "-", "C:\\m\\x.obj"}},
      {"a pattern that matches nothing", {"*.obj", "*.OBJX"}, "*.OBJX", {"*.obj", "*.OBJX"}},
      {"a question mark alone", {"fig?.obj"}, "fig?.obj", {"fig?.obj"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Names inputs = c.inputs;
    EXPECT_EQ(ExpandWildcards(&inputs, Scripted), c.unmatched);
    EXPECT_EQ(inputs, c.after);
  }
}

TEST(console_conventions_test, posix_matcher_finds_files_not_folders_sorted) {
  TempFolder d;
  for (const char* name : {"b.obj", "a.obj", "c.txt"}) WriteAll(d / name, "v 1 2 3\n");
  ASSERT_EQ(mkdir((d / "folder.obj").c_str(), 0700), 0);
  EXPECT_EQ(MatchingFiles(d / "*.obj"), (Names{d / "a.obj", d / "b.obj"}));
  EXPECT_EQ(MatchingFiles(d / "?.txt"), (Names{d / "c.txt"}));
  EXPECT_EQ(MatchingFiles(d / "*.none"), Names{});
  EXPECT_FALSE(kToolExpandsArguments) << "a POSIX shell has expanded the arguments already";
}

}  // namespace
