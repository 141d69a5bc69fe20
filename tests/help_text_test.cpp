// The README shipped with the Windows programs lists figmerg-cli's options by hand: it must name
// every option `figmerg-cli --help` names, and no option the tool does not have.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <set>
#include <string>

#include "cli_command.h"
#include "temp_folder.h"

namespace {

using std::string;

const char kWindowsReadme[] = FIGMERG_SOURCE_DIR "/packaging/README-windows.txt";

string HelpText() {
  string text;
  FILE* help = popen((CliCommand() + " --help").c_str(), "r");
  if (help == nullptr) return text;
  char buf[4096];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, help)) > 0) text.append(buf, n);
  EXPECT_EQ(pclose(help), 0);
  return text;
}

// Every word that reads as an option: a dash or two and a letter, not inside another word
// (figmerg-cli, e-mail).
std::set<string> OptionsIn(const string& text) {
  static const std::regex kOption("(^|[^A-Za-z0-9_-])(--?[A-Za-z][A-Za-z0-9-]*)");
  std::set<string> options;
  for (std::sregex_iterator i(text.begin(), text.end(), kOption), end; i != end; ++i) {
    options.insert((*i)[2]);
  }
  return options;
}

TEST(help_text_test, windows_readme_names_every_option_and_no_other) {
  const std::set<string> help = OptionsIn(HelpText());
  const std::set<string> readme = OptionsIn(ReadAll(kWindowsReadme));
  // The shortest help there could be still names these: a broken reading fails here.
  for (const char* known : {"--all", "--human", "-o", "--list", "--version"}) {
    EXPECT_EQ(help.count(known), 1u) << known << " is missing from --help";
  }
  for (const string& option : help) {
    EXPECT_EQ(readme.count(option), 1u) << option << " is in --help but not in " << kWindowsReadme;
  }
  for (const string& option : readme) {
    EXPECT_EQ(help.count(option), 1u)
        << option << " is in " << kWindowsReadme << " but not in --help";
  }
}

// A console is 80 columns wide, and a line of 80 wraps in some: every line of the help fits in
// 79.
TEST(help_text_test, help_fits_an_80_column_console) {
  const string help = HelpText();
  ASSERT_FALSE(help.empty());
  size_t start = 0;
  for (size_t end; (end = help.find('\n', start)) != string::npos; start = end + 1) {
    EXPECT_LE(end - start, 79u) << help.substr(start, end - start);
  }
}

// The reading itself: options stand at a line's start, after blanks, brackets, bars and commas,
// never inside a word.
TEST(help_text_test, options_are_read_as_words) {
  const struct {
    const char* text;
    std::set<string> options;
  } kCases[] = {
      {"  -f, --force    replace", {"-f", "--force"}},
      {"[--all | --human | --parts FILE]", {"--all", "--human", "--parts"}},
      {"--list INPUT...\n-o OUTPUT", {"--list", "-o"}},
      {"figmerg-cli.exe and a one-group file, C:\\x-y", {}},
      {"\"-\" for standard output, -- ends them", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(OptionsIn(c.text), c.options);
  }
}

}  // namespace
