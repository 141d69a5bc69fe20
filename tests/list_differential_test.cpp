// --list against the filter: on the same input, the listing's count of part groups is the
// filter's count of rewritten group lines in all-parts mode, and its figures are the filter's
// distinct figure texts, whatever the bytes and wherever a chunk of the listing's reads ends.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "cli/list_groups.h"
#include "filter_harness.h"
#include "temp_folder.h"

namespace {

const std::string kPieces[] = {"g ",  "g", " ", ":",     "\r",  "\n", "\r\n", "\x1a",
                               "hip", "1", "2", "Box_1", "v 1", "\t", "o x",  "f 1 2 3"};

// The listing's first line: "NAME: N figures, M part groups".
struct Counts {
  long long figures = -1;
  long long groups = -1;
};

Counts Listed(const std::string& path) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  ListGroups(path, nullptr);
  const std::string out = testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  Counts c;
  const size_t colon = out.find(": ");
  if (colon != std::string::npos) {
    std::sscanf(out.c_str() + colon, ": %lld figure%*[s], %lld part group", &c.figures, &c.groups);
    if (c.groups < 0)
      std::sscanf(out.c_str() + colon, ": %lld figure, %lld", &c.figures, &c.groups);
  }
  return c;
}

void ExpectSameCounts(const TempFolder& d, const std::string& input) {
  WriteAll(d / "in.obj", input);
  const Counts listed = Listed(d / "in.obj");
  const FilterRun filtered = RunFilter(input, Mode(true));
  EXPECT_EQ(listed.groups, filtered.result.rewritten);
  EXPECT_EQ(listed.figures, filtered.result.figures);
}

TEST(list_differential_test, listing_counts_what_the_filter_rewrites) {
  TempFolder d;
  std::mt19937 random(20261213);
  for (int i = 0; i < 1500; ++i) {
    std::string input;
    const size_t pieces = random() % 50;
    for (size_t p = 0; p < pieces; ++p) {
      input += kPieces[random() % (sizeof kPieces / sizeof kPieces[0])];
    }
    SCOPED_TRACE(testing::PrintToString(input));
    ExpectSameCounts(d, input);
  }
}

// The listing reads in chunks of 256 KiB: a line end, a group line's "g " or its colon split
// between two reads is still one line.
TEST(list_differential_test, line_ends_split_between_reads_count_once) {
  constexpr size_t kChunk = 256 * 1024;
  const std::string kSplits[] = {"\r\n", "g hip:1\n", "\rg hip:2\r\n", "g x:3\r"};
  TempFolder d;
  for (const std::string& tail : kSplits) {
    for (size_t before = 0; before <= tail.size(); ++before) {
      SCOPED_TRACE(testing::PrintToString(tail) + " " + std::to_string(before));
      std::string input = "g hip:1\r\n";
      input += std::string(kChunk - before - input.size(), 'v');
      input += tail + "g Box_1:1\r\nf 1\r";
      ExpectSameCounts(d, input);
    }
  }
}

}  // namespace
