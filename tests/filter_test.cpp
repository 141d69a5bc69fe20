// The filter's behaviour, case by case, in both modes, with object lines and with a part list of
// the user's own, each case fed whole, one byte at a time and in random chunks, both read by the
// filter and pushed into it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "alloc_faults.h"
#include "consolidate/consolidate.h"
#include "consolidate/human_parts.h"
#include "consolidate/scan.h"
#include "filter_harness.h"
#include "platform/file_io.h"

namespace {

using std::string;

struct Case {
  const char* what;
  string input;
  string all;  // the output in all-parts mode
  long long allCount;
  string human;  // the output in human-parts mode
  long long humanCount;
};

// A string literal with its NUL bytes kept.
template <size_t N>
string Bytes(const char (&s)[N]) {
  return string(s, N - 1);
}

const string kLong300(300, 'x');
const string kHold(70000, 'n');  // a part name longer than the filter keeps in memory

const Case kCases[] = {
    {"empty input", "", "", 0, "", 0},
    {"human part", "g hip:1\n", "g Figure_1\r\n\r\n", 1, "g Figure_1\r\n\r\n", 1},
    {"prop", "g Box_1:2\n", "g Figure_2\r\n\r\n", 1, "g Box_1:2\r\n", 0},
    {"case folded part", "g Head:3\ng HIP:3\n", "g Figure_3\r\n\r\ng Figure_3\r\n\r\n", 2,
     "g Figure_3\r\n\r\ng Figure_3\r\n\r\n", 2},
    {"two blanks", "g  hip:3\n", "g Figure_3\r\n\r\n", 1, "g  hip:3\r\n", 0},
    {"no colon", "g hip\n", "g hip\r\n", 0, "g hip\r\n", 0},
    {"empty figure", "g hip:\n", "g Figure_\r\n\r\n", 1, "g Figure_\r\n\r\n", 1},
    {"first colon splits", "g hip:Figure 1:x\n", "g Figure_Figure 1:x\r\n\r\n", 1,
     "g Figure_Figure 1:x\r\n\r\n", 1},
    {"not a group line", "G hip:1\ng\thip:1\ngroup:1\ng\n\n",
     "G hip:1\r\ng\thip:1\r\ngroup:1\r\ng\r\n\r\n", 0,
     "G hip:1\r\ng\thip:1\r\ngroup:1\r\ng\r\n\r\n", 0},
    {"mesh lines", "v 1 2 3\nvt 0 1\nvn 0 0 1\nf 1/1 2/2 3/3\nusemtl skin\n# c:1\n",
     "v 1 2 3\r\nvt 0 1\r\nvn 0 0 1\r\nf 1/1 2/2 3/3\r\nusemtl skin\r\n# c:1\r\n", 0,
     "v 1 2 3\r\nvt 0 1\r\nvn 0 0 1\r\nf 1/1 2/2 3/3\r\nusemtl skin\r\n# c:1\r\n", 0},
    {"CR LF stays", "v 1\r\ng hip:1\r\nf 1\r\n", "v 1\r\ng Figure_1\r\n\r\nf 1\r\n", 1,
     "v 1\r\ng Figure_1\r\n\r\nf 1\r\n", 1},
    {"lone CR ends a line", "v 1\rg hip:1\rf 1\r", "v 1\r\ng Figure_1\r\n\r\nf 1\r\n", 1,
     "v 1\r\ng Figure_1\r\n\r\nf 1\r\n", 1},
    {"CR CR LF is two line ends", "v 1\r\r\nv 2\n", "v 1\r\n\r\nv 2\r\n", 0, "v 1\r\n\r\nv 2\r\n",
     0},
    {"LF CR is two line ends", "v 1\n\rv 2", "v 1\r\n\r\nv 2", 0, "v 1\r\n\r\nv 2", 0},
    {"SUB ends the input", "v 1\ng hip:1\x1ag chest:1\n", "v 1\r\ng Figure_1\r\n", 1,
     "v 1\r\ng Figure_1\r\n", 1},
    {"SUB in a body line", "v 1\x1a\n", "v 1", 0, "v 1", 0},
    {"SUB after CR", "g hip:1\r\x1a\n", "g Figure_1\r\n\r\n", 1, "g Figure_1\r\n\r\n", 1},
    {"SUB at the start", "\x1ag hip:1\n", "", 0, "", 0},
    {"final group line without a line end", "v 1\ng hip:1", "v 1\r\ng Figure_1\r\n", 1,
     "v 1\r\ng Figure_1\r\n", 1},
    {"final vertex line without a line end", "g hip:1\nv 1", "g Figure_1\r\n\r\nv 1", 1,
     "g Figure_1\r\n\r\nv 1", 1},
    {"final g alone", "v 1\ng", "v 1\r\ng", 0, "v 1\r\ng", 0},
    {"final g and blank", "v 1\ng ", "v 1\r\ng ", 0, "v 1\r\ng ", 0},
    {"final name without colon", "g hip", "g hip", 0, "g hip", 0},
    {"long line copied whole", "v " + kLong300 + "\n", "v " + kLong300 + "\r\n", 0,
     "v " + kLong300 + "\r\n", 0},
    {"long group line rewritten whole", "g hip:" + kLong300 + "\n",
     "g Figure_" + kLong300 + "\r\n\r\n", 1, "g Figure_" + kLong300 + "\r\n\r\n", 1},
    {"long line never split", "v " + string(253, 'x') + "g hip:1\n",
     "v " + string(253, 'x') + "g hip:1\r\n", 0, "v " + string(253, 'x') + "g hip:1\r\n", 0},
    {"long part name", "g " + kLong300 + ":1\n", "g Figure_1\r\n\r\n", 1,
     "g " + kLong300 + ":1\r\n", 0},
    {"part name beyond the hold", "g " + kHold + ":7\n", "g Figure_7\r\n\r\n", 1,
     "g " + kHold + ":7\r\n", 0},
    {"no colon beyond the hold", "g " + kHold + "\nv 1\n", "g " + kHold + "\r\nv 1\r\n", 0,
     "g " + kHold + "\r\nv 1\r\n", 0},
    {"no colon beyond the hold at the end", "g " + kHold, "g " + kHold, 0, "g " + kHold, 0},
    {"NUL is ordinary", Bytes("v 1\0 2\ng hi\0p:1\ng hip:\0\n"),
     Bytes("v 1\0 2\r\ng Figure_1\r\n\r\ng Figure_\0\r\n\r\n"), 2,
     Bytes("v 1\0 2\r\ng hi\0p:1\r\ng Figure_\0\r\n\r\n"), 1},
    {"every human part name", "g lForeArm:1\ng rightEye:1\ng rToe:1\ng abdomen:1\n",
     "g Figure_1\r\n\r\ng Figure_1\r\n\r\ng Figure_1\r\n\r\ng Figure_1\r\n\r\n", 4,
     "g Figure_1\r\n\r\ng Figure_1\r\n\r\ng Figure_1\r\n\r\ng Figure_1\r\n\r\n", 4},
    {"near misses of part names", "g hi:1\ng hipp:1\ng lForeArms:1\ng hip :1\n",
     "g Figure_1\r\n\r\ng Figure_1\r\n\r\ng Figure_1\r\n\r\ng Figure_1\r\n\r\n", 4,
     "g hi:1\r\ng hipp:1\r\ng lForeArms:1\r\ng hip :1\r\n", 0},
    {"blank lines", "\n\r\n\r", "\r\n\r\n\r\n", 0, "\r\n\r\n\r\n", 0},
    {"group line after a group line", "g hip:1\r\ng chest:2\r\n",
     "g Figure_1\r\n\r\ng Figure_2\r\n\r\n", 2, "g Figure_1\r\n\r\ng Figure_2\r\n\r\n", 2},
};

const Chunks kAllChunkings[] = {Chunks::Whole,       Chunks::OneByte,       Chunks::Random,
                                Chunks::PushedWhole, Chunks::PushedOneByte, Chunks::PushedRandom};

TEST(filter_test, cases_in_both_modes_and_every_chunking) {
  for (const Case& c : kCases) {
    for (Chunks chunks : kAllChunkings) {
      SCOPED_TRACE(std::string(c.what) + ", chunking " + std::to_string(static_cast<int>(chunks)));
      const FilterRun all = RunFilter(c.input, Mode(true), chunks);
      EXPECT_EQ(all.output, c.all);
      EXPECT_EQ(all.result.rewritten, c.allCount);
      const FilterRun human = RunFilter(c.input, Mode(false), chunks);
      EXPECT_EQ(human.output, c.human);
      EXPECT_EQ(human.result.rewritten, c.humanCount);
      EXPECT_FALSE(all.result.readFailed || all.result.writeFailed);
    }
  }
}

// Where an end-of-file mark ended the input, and whether bytes followed it: within its chunk, in
// a later one, or nowhere, wherever the chunks break.
TEST(filter_test, end_mark_and_what_follows_it_in_every_chunking) {
  const string full(kInputChunkBytes - 1, 'v');  // the mark ends a whole chunk of a read
  struct {
    const char* what;
    string input;
    long long at;
    bool after;
  } const kMarks[] = {
      {"no mark", "v 1\n", -1, false},
      {"mark ends the input", "v 1\x1a", 3, false},
      {"one byte after it", "v 1\x1a\n", 3, true},
      {"mark alone", "\x1a", 0, false},
      {"mark first", "\x1ag hip:1\n", 0, true},
      {"a second mark after it", "v 1\x1a\x1a", 3, true},
      {"mark ends a chunk, nothing after", full + "\x1a", static_cast<long long>(full.size()),
       false},
      {"mark ends a chunk, a byte after", full + "\x1ag", static_cast<long long>(full.size()),
       true},
  };
  for (const auto& c : kMarks) {
    for (Chunks chunks : kAllChunkings) {
      SCOPED_TRACE(std::string(c.what) + ", chunking " + std::to_string(static_cast<int>(chunks)));
      const FilterRun run = RunFilter(c.input, Mode(true), chunks);
      EXPECT_EQ(run.result.endMarkAt, c.at);
      EXPECT_EQ(run.result.bytesAfterEndMark, c.after);
      EXPECT_EQ(run.output.size(), c.at < 0 ? c.input.size() + 1 : static_cast<size_t>(c.at))
          << "the output ends at the mark";
    }
  }
}

bool Keep(void* ctx, const char* buf, size_t len) {
  static_cast<string*>(ctx)->append(buf, len);
  return true;
}

bool Refuse(void*, const char*, size_t) {
  return false;
}

// The feed asks for input only as long as it needs it: a mark that ends a chunk asks for one more
// only to learn whether bytes follow it, and a failing look there is no failure of the run.
TEST(filter_test, feed_wants_input_until_it_needs_no_more) {
  struct {
    const char* what;
    std::vector<string> chunks;
    std::vector<bool> wants;  // what the feed answers to each chunk
    bool refuse;              // every write fails
    bool readFailed;          // told at the end
    long long at;
    bool after;
    bool failed;  // the result's readFailed
    string output;
  } const kFeeds[] = {
      {"no mark", {"v 1", "\n"}, {true, true}, false, false, -1, false, false, "v 1\r\n"},
      {"bytes after the mark in its chunk",
       {"v 1\x1a\n"},
       {false},
       false,
       false,
       3,
       true,
       false,
       "v 1"},
      {"bytes after the mark in the next chunk",
       {"v 1\x1a", "\n"},
       {true, false},
       false,
       false,
       3,
       true,
       false,
       "v 1"},
      {"nothing after the mark", {"v 1\x1a"}, {true}, false, false, 3, false, false, "v 1"},
      {"the look after the mark fails", {"v 1\x1a"}, {true}, false, true, 3, false, false, "v 1"},
      {"the input fails", {"v 1"}, {true}, false, true, -1, false, true, "v 1"},
      {"a write fails",
       {string(kInputChunkBytes * 2, 'v')},
       {false},
       true,
       false,
       -1,
       false,
       false,
       ""},
  };
  for (const auto& c : kFeeds) {
    SCOPED_TRACE(c.what);
    string output;
    ConsolidateFeed* feed =
        ConsolidateBegin(c.refuse ? Sink{nullptr, Refuse} : Sink{&output, Keep}, Mode(true));
    for (size_t i = 0; i < c.chunks.size(); ++i) {
      EXPECT_EQ(ConsolidateMore(feed, c.chunks[i].data(), c.chunks[i].size()), c.wants[i]) << i;
    }
    const ConsolidateResult r = ConsolidateEnd(feed, c.readFailed);
    EXPECT_EQ(r.endMarkAt, c.at);
    EXPECT_EQ(r.bytesAfterEndMark, c.after);
    EXPECT_EQ(r.readFailed, c.failed);
    EXPECT_EQ(r.writeFailed, c.refuse);
    EXPECT_EQ(output, c.output);
  }
}

// Object lines: the input, then the output in all-parts and in human-parts mode.
struct ObjectCase {
  const char* what;
  string input;
  string all;
  string human;
};

const string kAtHold(64 * 1024 - 7, 'n');    // "Figure_" and this fill the hold exactly
const string kSpilledN(64 * 1024 + 1, 'n');  // held as a hold's worth on disk and "n:1" in memory

const string kBlanks(70000, ' ');  // trailing blanks that reach past the hold on their own

const ObjectCase kObjectCases[] = {
    {"before the first group line", "v 1\ng hip:1\nf 1\n",
     "v 1\r\no Figure_1\r\ng Figure_1\r\n\r\nf 1\r\n",
     "v 1\r\no Figure_1\r\ng Figure_1\r\n\r\nf 1\r\n"},
    {"a figure's later group lines are dropped, with lines between",
     "g hip:1\nf 1\ng chest:1\nf 2\ng hip:2\nf 3\n",
     "o Figure_1\r\ng Figure_1\r\n\r\nf 1\r\nf 2\r\no Figure_2\r\ng Figure_2\r\n\r\nf 3\r\n",
     "o Figure_1\r\ng Figure_1\r\n\r\nf 1\r\nf 2\r\no Figure_2\r\ng Figure_2\r\n\r\nf 3\r\n"},
    {"repeated group lines one after another", "g hip:1\ng chest:1\ng neck:1\nf 1\n",
     "o Figure_1\r\ng Figure_1\r\n\r\nf 1\r\n", "o Figure_1\r\ng Figure_1\r\n\r\nf 1\r\n"},
    {"a figure that comes back begins again", "g hip:1\ng hip:2\ng chest:1\n",
     "o Figure_1\r\ng Figure_1\r\n\r\no Figure_2\r\ng Figure_2\r\n\r\no Figure_1\r\ng "
     "Figure_1\r\n\r\n",
     "o Figure_1\r\ng Figure_1\r\n\r\no Figure_2\r\ng Figure_2\r\n\r\no Figure_1\r\ng "
     "Figure_1\r\n\r\n"},
    {"a prop is its own object in human mode", "g hip:1\ng Box_1:1\ng Box_1:1\ng chest:1\n",
     "o Figure_1\r\ng Figure_1\r\n\r\n",
     "o Figure_1\r\ng Figure_1\r\n\r\no Box_1:1\r\ng Box_1:1\r\no Figure_1\r\ng "
     "Figure_1\r\n\r\n"},
    {"an empty name begins nothing", "g \ng hip:1\ng \ng hip:1\n",
     "g \r\no Figure_1\r\ng Figure_1\r\n\r\ng \r\ng Figure_1\r\n\r\n",
     "g \r\no Figure_1\r\ng Figure_1\r\n\r\ng \r\ng Figure_1\r\n\r\n"},
    {"an empty name repeated, blanks only", "g  \t\ng \ng hip:1\n",
     "g  \t\r\no Figure_1\r\ng Figure_1\r\n\r\n", "g  \t\r\no Figure_1\r\ng Figure_1\r\n\r\n"},
    {"a group line without a colon", "g hip\ng hip:1\ng hip\n",
     "o hip\r\ng hip\r\no Figure_1\r\ng Figure_1\r\n\r\no hip\r\ng hip\r\n",
     "o hip\r\ng hip\r\no Figure_1\r\ng Figure_1\r\n\r\no hip\r\ng hip\r\n"},
    {"names as written, not as read", "g hip:1\ng HIP:1\ng Figure_1\ng  hip:1\n",
     "o Figure_1\r\ng Figure_1\r\n\r\n",
     "o Figure_1\r\ng Figure_1\r\n\r\no  hip:1\r\ng  hip:1\r\n"},
    {"trailing blanks and tabs are no part of a name",
     "g hip:1 \ng chest:1\t\ng neck:1\ng Box \t\ng Box\n",
     "o Figure_1\r\ng Figure_1 \r\n\r\no Box\r\ng Box \t\r\n",
     "o Figure_1\r\ng Figure_1 \r\n\r\no Box\r\ng Box \t\r\n"},
    {"blanks inside a name count", "g hip:1 a\ng hip:1  a\n",
     "o Figure_1 a\r\ng Figure_1 a\r\n\r\no Figure_1  a\r\ng Figure_1  a\r\n\r\n",
     "o Figure_1 a\r\ng Figure_1 a\r\n\r\no Figure_1  a\r\ng Figure_1  a\r\n\r\n"},
    {"empty figure text", "g hip:\n", "o Figure_\r\ng Figure_\r\n\r\n",
     "o Figure_\r\ng Figure_\r\n\r\n"},
    {"an object line of the input names the object", "o Body\ng hip:1\n",
     "o Body\r\no Figure_1\r\ng Figure_1\r\n\r\n", "o Body\r\no Figure_1\r\ng Figure_1\r\n\r\n"},
    {"an object line of the same name needs no other", "o Figure_1 \t\ng hip:1\ng chest:1\n",
     "o Figure_1 \t\r\ng Figure_1\r\n\r\n", "o Figure_1 \t\r\ng Figure_1\r\n\r\n"},
    {"an object line forgets the last group line", "g hip:1\no Other\ng chest:1\ng neck:1\n",
     "o Figure_1\r\ng Figure_1\r\n\r\no Other\r\no Figure_1\r\ng Figure_1\r\n\r\n",
     "o Figure_1\r\ng Figure_1\r\n\r\no Other\r\no Figure_1\r\ng Figure_1\r\n\r\n"},
    {"object lines with a tab, and alone", "o\tFigure_1\ng hip:1\no\ng chest:1\n",
     "o\tFigure_1\r\ng Figure_1\r\n\r\no\r\no Figure_1\r\ng Figure_1\r\n\r\n",
     "o\tFigure_1\r\ng Figure_1\r\n\r\no\r\no Figure_1\r\ng Figure_1\r\n\r\n"},
    {"not object lines", "ox\nO Figure_1\n o Figure_1\ng hip:1\n",
     "ox\r\nO Figure_1\r\n o Figure_1\r\no Figure_1\r\ng Figure_1\r\n\r\n",
     "ox\r\nO Figure_1\r\n o Figure_1\r\no Figure_1\r\ng Figure_1\r\n\r\n"},
    {"final object line", "g hip:1\no", "o Figure_1\r\ng Figure_1\r\n\r\no",
     "o Figure_1\r\ng Figure_1\r\n\r\no"},
    {"final object line with a name", "g hip:1\no x ", "o Figure_1\r\ng Figure_1\r\n\r\no x ",
     "o Figure_1\r\ng Figure_1\r\n\r\no x "},
    {"g with a tab or alone forgets the last group line",
     "g hip:1\ng\tx\ng chest:1\ng\ng hip:1\ng chest:1\n",
     "o Figure_1\r\ng Figure_1\r\n\r\ng\tx\r\ng Figure_1\r\n\r\ng\r\ng Figure_1\r\n\r\n",
     "o Figure_1\r\ng Figure_1\r\n\r\ng\tx\r\ng Figure_1\r\n\r\ng\r\ng Figure_1\r\n\r\n"},
    {"other lines forget nothing", "g hip:1\nG x\ngx\n\nusemtl a\ng chest:1\n",
     "o Figure_1\r\ng Figure_1\r\n\r\nG x\r\ngx\r\n\r\nusemtl a\r\n",
     "o Figure_1\r\ng Figure_1\r\n\r\nG x\r\ngx\r\n\r\nusemtl a\r\n"},
    {"every line end", "g hip:1\rg hip:2\r\ng hip:2",
     "o Figure_1\r\ng Figure_1\r\n\r\no Figure_2\r\ng Figure_2\r\n\r\n",
     "o Figure_1\r\ng Figure_1\r\n\r\no Figure_2\r\ng Figure_2\r\n\r\n"},
    {"final prop line without a line end", "g Box:2", "o Figure_2\r\ng Figure_2\r\n",
     "o Box:2\r\ng Box:2"},
    {"final repeated prop line", "g Box:2\ng Box:2", "o Figure_2\r\ng Figure_2\r\n\r\n",
     "o Box:2\r\ng Box:2\r\n"},
    {"SUB ends a group line", "g Box:1\x1ag chest:2\n", "o Figure_1\r\ng Figure_1\r\n",
     "o Box:1\r\ng Box:1"},
    {"SUB ends a repeated group line", "g hip:1\ng chest:1\x1a\n",
     "o Figure_1\r\ng Figure_1\r\n\r\n", "o Figure_1\r\ng Figure_1\r\n\r\n"},
    {"final g and blank", "v 1\ng ", "v 1\r\ng ", "v 1\r\ng "},
    {"final name without colon", "g hip", "o hip\r\ng hip", "o hip\r\ng hip"},
    {"NUL is ordinary", Bytes("g hip:1\0\ng hip:1\n"),
     Bytes("o Figure_1\0\r\ng Figure_1\0\r\n\r\no Figure_1\r\ng Figure_1\r\n\r\n"),
     Bytes("o Figure_1\0\r\ng Figure_1\0\r\n\r\no Figure_1\r\ng Figure_1\r\n\r\n")},
    {"long figure text, twice", "g hip:" + kHold + "\ng chest:" + kHold + "\n",
     "o Figure_" + kHold + "\r\ng Figure_" + kHold + "\r\n\r\n",
     "o Figure_" + kHold + "\r\ng Figure_" + kHold + "\r\n\r\n"},
    {"long figure texts that differ at the end", "g hip:" + kHold + "a\ng hip:" + kHold + "b\n",
     "o Figure_" + kHold + "a\r\ng Figure_" + kHold + "a\r\n\r\no Figure_" + kHold +
         "b\r\ng Figure_" + kHold + "b\r\n\r\n",
     "o Figure_" + kHold + "a\r\ng Figure_" + kHold + "a\r\n\r\no Figure_" + kHold +
         "b\r\ng Figure_" + kHold + "b\r\n\r\n"},
    {"long figure texts that differ at the start", "g hip:a" + kHold + "\ng hip:b" + kHold + "\n",
     "o Figure_a" + kHold + "\r\ng Figure_a" + kHold + "\r\n\r\no Figure_b" + kHold +
         "\r\ng Figure_b" + kHold + "\r\n\r\n",
     "o Figure_a" + kHold + "\r\ng Figure_a" + kHold + "\r\n\r\no Figure_b" + kHold +
         "\r\ng Figure_b" + kHold + "\r\n\r\n"},
    {"names that fill the hold, and one byte more",
     "g hip:" + kAtHold + "\ng hip:" + kAtHold + "\ng hip:" + kAtHold + "n\ng hip:" + kAtHold +
         "n\n",
     "o Figure_" + kAtHold + "\r\ng Figure_" + kAtHold + "\r\n\r\no Figure_" + kAtHold +
         "n\r\ng Figure_" + kAtHold + "n\r\n\r\n",
     "o Figure_" + kAtHold + "\r\ng Figure_" + kAtHold + "\r\n\r\no Figure_" + kAtHold +
         "n\r\ng Figure_" + kAtHold + "n\r\n\r\n"},
    {"prop names whose ends in memory agree", "g n:1\ng " + kSpilledN + ":1\ng n:1\n",
     "o Figure_1\r\ng Figure_1\r\n\r\n",
     "o n:1\r\ng n:1\r\no " + kSpilledN + ":1\r\ng " + kSpilledN + ":1\r\no n:1\r\ng n:1\r\n"},
    {"long prop name, twice with a line between", "g " + kHold + ":1\nf 1\ng " + kHold + ":1\n",
     "o Figure_1\r\ng Figure_1\r\n\r\nf 1\r\n",
     "o " + kHold + ":1\r\ng " + kHold + ":1\r\nf 1\r\n"},
    {"long name, then the same with trailing blanks past the hold",
     "g hip:" + kHold + "\ng chest:" + kHold + kBlanks + "\ng neck:" + kHold + "\t\n",
     "o Figure_" + kHold + "\r\ng Figure_" + kHold + "\r\n\r\n",
     "o Figure_" + kHold + "\r\ng Figure_" + kHold + "\r\n\r\n"},
    {"long name with trailing blanks past the hold, then the same without",
     "g hip:" + kHold + kBlanks + "\ng chest:" + kHold + "\ng hip:" + kHold + "x\n",
     "o Figure_" + kHold + "\r\ng Figure_" + kHold + kBlanks + "\r\n\r\no Figure_" + kHold +
         "x\r\ng Figure_" + kHold + "x\r\n\r\n",
     "o Figure_" + kHold + "\r\ng Figure_" + kHold + kBlanks + "\r\n\r\no Figure_" + kHold +
         "x\r\ng Figure_" + kHold + "x\r\n\r\n"},
    {"a name of blanks past the hold is empty", "g " + kBlanks + "\ng \ng hip:1\n",
     "g " + kBlanks + "\r\no Figure_1\r\ng Figure_1\r\n\r\n",
     "g " + kBlanks + "\r\no Figure_1\r\ng Figure_1\r\n\r\n"},
    {"long object line of the input", "o Figure_" + kHold + kBlanks + "\ng hip:" + kHold + "\n",
     "o Figure_" + kHold + kBlanks + "\r\ng Figure_" + kHold + "\r\n\r\n",
     "o Figure_" + kHold + kBlanks + "\r\ng Figure_" + kHold + "\r\n\r\n"},
    {"an indented group line begins another group", "g hip:1\n g Foo\ng chest:1\n",
     "o Figure_1\r\ng Figure_1\r\n\r\n g Foo\r\ng Figure_1\r\n\r\n",
     "o Figure_1\r\ng Figure_1\r\n\r\n g Foo\r\ng Figure_1\r\n\r\n"},
    {"an indented object line forgets the object too", "g hip:1\n\t o Foo\ng chest:1\n",
     "o Figure_1\r\ng Figure_1\r\n\r\n\t o Foo\r\no Figure_1\r\ng Figure_1\r\n\r\n",
     "o Figure_1\r\ng Figure_1\r\n\r\n\t o Foo\r\no Figure_1\r\ng Figure_1\r\n\r\n"},
    {"indented g alone, with a tab, and at a CR", "g hip:1\n g\ng hip:1\n\tg\tx\rg hip:1\n",
     "o Figure_1\r\ng Figure_1\r\n\r\n g\r\ng Figure_1\r\n\r\n\tg\tx\r\ng Figure_1\r\n\r\n",
     "o Figure_1\r\ng Figure_1\r\n\r\n g\r\ng Figure_1\r\n\r\n\tg\tx\r\ng Figure_1\r\n\r\n"},
    {"indented lines that begin no group", "g hip:1\n gx\n v 1\n og\n \n  \ng hip:1\n",
     "o Figure_1\r\ng Figure_1\r\n\r\n gx\r\n v 1\r\n og\r\n \r\n  \r\n",
     "o Figure_1\r\ng Figure_1\r\n\r\n gx\r\n v 1\r\n og\r\n \r\n  \r\n"},
    {"an indented line at the input's end, and before a SUB", "g hip:1\n g",
     "o Figure_1\r\ng Figure_1\r\n\r\n g", "o Figure_1\r\ng Figure_1\r\n\r\n g"},
    {"blanks before a SUB", "g hip:1\n  \x1ag hip:1\n", "o Figure_1\r\ng Figure_1\r\n\r\n  ",
     "o Figure_1\r\ng Figure_1\r\n\r\n  "},
    {"long object line of the input, another name",
     "o Figure_" + kHold + "x\ng hip:" + kHold + "\n",
     "o Figure_" + kHold + "x\r\no Figure_" + kHold + "\r\ng Figure_" + kHold + "\r\n\r\n",
     "o Figure_" + kHold + "x\r\no Figure_" + kHold + "\r\ng Figure_" + kHold + "\r\n\r\n"},
};

TEST(filter_test, object_lines_in_both_modes_and_every_chunking) {
  for (const ObjectCase& c : kObjectCases) {
    for (Chunks chunks : kAllChunkings) {
      SCOPED_TRACE(std::string(c.what) + ", chunking " + std::to_string(static_cast<int>(chunks)));
      for (bool allParts : {true, false}) {
        const FilterRun with = RunFilter(c.input, Mode(allParts, true), chunks);
        EXPECT_EQ(with.output, allParts ? c.all : c.human) << (allParts ? "all" : "human");
        EXPECT_FALSE(with.result.readFailed || with.result.writeFailed);
        const FilterRun without = RunFilter(c.input, Mode(allParts), chunks);
        EXPECT_EQ(with.result.rewritten, without.result.rewritten);
        EXPECT_EQ(with.result.figures, without.result.figures);
      }
    }
  }
}

TEST(filter_test, object_lines_on_their_own_output_change_nothing) {
  for (const ObjectCase& c : kObjectCases) {
    SCOPED_TRACE(c.what);
    // A SUB ends the first run's input, so its output is another input altogether.
    if (c.input.find('\x1a') != string::npos) continue;
    for (bool allParts : {true, false}) {
      const string once = RunFilter(c.input, Mode(allParts, true)).output;
      const FilterRun twice = RunFilter(once, Mode(allParts, true), Chunks::Random);
      EXPECT_EQ(twice.output, once) << (allParts ? "all" : "human");
      EXPECT_EQ(twice.result.rewritten, 0) << (allParts ? "all" : "human");
    }
  }
}

// A part list of the user's own in human-parts mode: the list's text, the input, the output and
// the count of rewritten lines.
struct PartListCase {
  const char* what;
  string list;
  string input;
  string output;
  long long count;
};

const string kLongest(kLongestListedPart, 'p');

const PartListCase kPartListCases[] = {
    {"names of an older rig", "rButtock\nrShoulder\n", "g rButtock:1\ng rShoulder:1\ng hip:1\n",
     "g Figure_1\r\n\r\ng Figure_1\r\n\r\ng hip:1\r\n", 2},
    {"letters folded both ways", "RBUTTOCK\nlshoulder\n", "g rbuttock:1\ng lShoulder:2\n",
     "g Figure_1\r\n\r\ng Figure_2\r\n\r\n", 2},
    {"comments, blank lines and blanks around names",
     "# an old rig\r\n\r\n  rButtock \t\r\n\tneck\r\n   # indented\r\n \t \r\n",
     "g rButtock:1\ng neck:1\ng # an old rig:1\ng # indented:1\ng :1\n",
     "g Figure_1\r\n\r\ng Figure_1\r\n\r\ng # an old rig:1\r\ng # indented:1\r\ng :1\r\n", 2},
    {"blanks inside a name are kept", "left hand\n", "g left hand:1\ng lefthand:1\n",
     "g Figure_1\r\n\r\ng lefthand:1\r\n", 1},
    {"a lone CR ends a list line, the last needs no line end", "a\rb", "g a:1\ng b:1\ng ab:1\n",
     "g Figure_1\r\n\r\ng Figure_1\r\n\r\ng ab:1\r\n", 2},
    {"names longer than the longest listed", "ab\nabcdef\n",
     "g abcdefg:1\ng abcde:1\ng abcdef:1\ng ab:1\n",
     "g abcdefg:1\r\ng abcde:1\r\ng Figure_1\r\n\r\ng Figure_1\r\n\r\n", 2},
    {"the longest name a list may hold", kLongest + "\n",
     "g " + kLongest + ":1\ng " + kLongest + "p:1\n", "g Figure_1\r\n\r\ng " + kLongest + "p:1\r\n",
     1},
};

TEST(filter_test, part_lists_in_every_chunking) {
  for (const PartListCase& c : kPartListCases) {
    PartList parts;
    ASSERT_EQ(ParsePartList(c.list, &parts), 0u) << c.what;
    for (Chunks chunks : kAllChunkings) {
      SCOPED_TRACE(std::string(c.what) + ", chunking " + std::to_string(static_cast<int>(chunks)));
      const FilterRun run = RunFilter(c.input, Mode(false, false, &parts), chunks);
      EXPECT_EQ(run.output, c.output);
      EXPECT_EQ(run.result.rewritten, c.count);
    }
  }
}

TEST(human_parts_test, part_list_text) {
  struct {
    const char* what;
    string text;
    size_t longLine;  // the line ParsePartList refuses, or 0
    size_t names;     // distinct names read
    size_t longest;
  } const kTexts[] = {
      {"empty", "", 0, 0, 0},
      {"only comments and blanks", "# nothing\n\n  \t\r\n#x\r", 0, 0, 0},
      {"duplicates folded into one", "hip\nHIP\r\n hip \nchest", 0, 2, 5},
      {"longest allowed", kLongest, 0, 1, kLongestListedPart},
      {"longest allowed with blanks around", "  " + kLongest + " \t\n", 0, 1, kLongestListedPart},
      {"one byte too long, counted by lines", "a\r\nb\rc\n\n" + kLongest + "p\nd\n", 5, 0, 0},
  };
  for (const auto& t : kTexts) {
    SCOPED_TRACE(t.what);
    PartList parts;
    EXPECT_EQ(ParsePartList(t.text, &parts), t.longLine);
    if (t.longLine != 0) continue;
    EXPECT_EQ(parts.folded.size(), t.names);
    EXPECT_EQ(parts.longest, t.longest);
  }
  PartList classic;
  ASSERT_EQ(ParsePartList("hip\nrButtock\n", &classic), 0u);
  EXPECT_TRUE(IsPart(&classic, "RBUTTOCK"));
  EXPECT_FALSE(IsPart(&classic, "chest")) << "a list replaces the built-in table";
  EXPECT_TRUE(IsPart(nullptr, "chest"));
  EXPECT_EQ(LongestPart(nullptr), kLongestHumanPart);
  EXPECT_EQ(LongestPart(&classic), 8u);
}

TEST(human_parts_test, shipped_list_is_the_built_in_table) {
  std::ifstream file(FIGMERG_SOURCE_DIR "/examples/parts-classic.txt", std::ios::binary);
  ASSERT_TRUE(file) << "examples/parts-classic.txt";
  const string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  PartList classic;
  ASSERT_EQ(ParsePartList(text, &classic), 0u);
  PartList table;
  for (const char* const* e = mangroups; *e != nullptr; ++e) ParsePartList(*e, &table);
  EXPECT_EQ(classic.folded, table.folded);
  EXPECT_EQ(classic.longest, kLongestHumanPart);
}

TEST(filter_test, counts_distinct_figures) {
  const FilterRun run = RunFilter("g hip:1\ng chest:1\ng Box:2\ng hip:1 \ng hip:", Mode(true));
  EXPECT_EQ(run.result.rewritten, 5);
  EXPECT_EQ(run.result.figures, 4);  // "1", "2", "1 " and ""
}

// count distinct figures, one group line each.
string DistinctFigures(long long count) {
  string s;
  for (long long i = 0; i < count; ++i) s += "g p:" + std::to_string(i) + "\n";
  return s;
}

TEST(filter_test, figure_count_stops_at_its_bound) {
  const string bound = DistinctFigures(kCountedFigures);
  struct {
    const char* what;
    string input;
    bool more;
  } const kCounts[] = {
      {"as many as are counted", bound, false},
      {"one more", bound + "g hip:x\n", true},
      {"the same again", bound + bound, false},
      {"one more after repeats", bound + bound + "g hip:x", true},
  };
  for (const auto& c : kCounts) {
    SCOPED_TRACE(c.what);
    const FilterRun run = RunFilter(c.input, Mode(true));
    EXPECT_EQ(run.result.figures, kCountedFigures);
    EXPECT_EQ(run.result.moreFigures, c.more);
    EXPECT_EQ(run.result.rewritten, std::count(c.input.begin(), c.input.end(), 'g'));
  }
}

TEST(filter_test, figure_count_without_memory_says_more) {
  const string input = DistinctFigures(600);
  const FilterRun whole = RunFilter(input, Mode(true));
  EXPECT_EQ(whole.result.figures, 600);
  FailAllocations(0, SIZE_MAX, true);
  const FilterRun starved = RunFilter(input, Mode(true));
  FailAllocations(0, 0);
  EXPECT_EQ(starved.output, whole.output) << "the output is whole all the same";
  EXPECT_EQ(starved.result.rewritten, 600);
  EXPECT_TRUE(starved.result.moreFigures);
  EXPECT_FALSE(starved.result.writeFailed);
}

TEST(filter_test, scratch_file_failure_is_told_apart) {
  const char* const saved = std::getenv("TMPDIR");
  const string savedValue = saved != nullptr ? saved : "";
  setenv("TMPDIR", "/nonexistent/scratch", 1);
  EXPECT_EQ(FileScratchFolder(), "/nonexistent/scratch");
  // With objects, whole group and object lines are held, and a name is compared with the last.
  const struct {
    const char* what;
    string input;
    bool objects;
  } kRuns[] = {
      {"long part name", "v 1\ng " + kHold + ":7\n", false},
      {"long part name, objects", "v 1\ng " + kHold + ":7\n", true},
      {"long figure text, objects", "g hip:1\ng hip:" + kHold + "\ng hip:1\n", true},
      {"long object line", "g hip:1\no " + kHold + "\ng hip:1\n", true},
  };
  std::vector<FilterRun> runs;
  for (const auto& r : kRuns) runs.push_back(RunFilter(r.input, Mode(true, r.objects)));
  if (saved != nullptr) {
    setenv("TMPDIR", savedValue.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(kRuns[i].what);
    EXPECT_TRUE(runs[i].result.writeFailed);
    EXPECT_TRUE(runs[i].result.scratchFailed);
  }
}

TEST(filter_test, read_error_is_reported) {
  int calls = 0;
  auto failSecond = [](void* ctx, char* buf, size_t) -> long long {
    int* n = static_cast<int*>(ctx);
    if (++*n > 1) return -1;
    buf[0] = 'v';
    return 1;
  };
  std::string out;
  auto append = [](void* ctx, const char* b, size_t n) {
    static_cast<std::string*>(ctx)->append(b, n);
    return true;
  };
  const ConsolidateResult r = Consolidate(Source{&calls, failSecond}, Sink{&out, append}, true);
  EXPECT_TRUE(r.readFailed);
  EXPECT_FALSE(r.writeFailed);
}

TEST(filter_test, write_error_stops_the_filter) {
  std::string input;
  for (int i = 0; i < 100000; ++i) input += "v 1 2 3\r\ng hip:1\r\n";
  struct Counted {
    const std::string* text;
    size_t at;
    int reads;
  } source{&input, 0, 0};
  auto read = [](void* ctx, char* buf, size_t cap) -> long long {
    Counted* s = static_cast<Counted*>(ctx);
    ++s->reads;
    const size_t n = std::min(cap, s->text->size() - s->at);
    std::copy(s->text->data() + s->at, s->text->data() + s->at + n, buf);
    s->at += n;
    return static_cast<long long>(n);
  };
  auto fail = [](void*, const char*, size_t) { return false; };
  const ConsolidateResult r = Consolidate(Source{&source, read}, Sink{nullptr, fail}, true);
  EXPECT_TRUE(r.writeFailed);
  EXPECT_FALSE(r.scratchFailed);
  EXPECT_FALSE(r.readFailed);
  EXPECT_LT(source.at, input.size()) << "nothing more is read once the output failed";
}

TEST(human_parts_test, table_and_lookup) {
  size_t count = 0;
  size_t longest = 0;
  for (const char* const* e = mangroups; *e != nullptr; ++e) {
    ++count;
    longest = std::max(longest, std::string(*e).size());
    EXPECT_TRUE(IsHumanPart(*e)) << *e;
  }
  EXPECT_EQ(count, kHumanPartCount);
  EXPECT_EQ(longest, kLongestHumanPart);
  struct {
    const char* name;
    bool human;
  } const kNames[] = {{"HIP", true},     {"lforearm", true}, {"RIGHTEYE", true},
                      {"hip ", false},   {" hip", false},    {"", false},
                      {"Box_1", false},  {"hi", false},      {"h\xc3\xadp", false},
                      {"lThigh1", false}};
  for (const auto& n : kNames) EXPECT_EQ(IsHumanPart(n.name), n.human) << n.name;
  EXPECT_FALSE(IsHumanPart(std::string_view("hip\0", 4)));
}

}  // namespace

namespace {

constexpr ScanLoop kScanLoops[] = {ScanLoop::Bytes, ScanLoop::Sse2, ScanLoop::Avx2};

// Every loop of the body scan gives the answer a byte-by-byte reading gives.
TEST(scan_test, vector_loops_agree_with_plain_reading) {
  std::mt19937 random(11);
  const char kBytes[] = {'\r', '\n', '\x1a', 'g', 'o', ' ', '\t', 'v', '1', ':'};
  for (int i = 0; i < 20000; ++i) {
    std::string text(1 + random() % 100, 'x');
    for (char& c : text) {
      if (random() % 4 == 0) c = kBytes[random() % sizeof kBytes];
    }
    text[0] = 'v';
    const char* p = text.data();
    const char* end = p + text.size();
    for (bool objects : {false, true}) {
      const char* plain = end;
      for (const char* j = p + 1; j < end; ++j) {
        const bool workStart =
            j + 1 < end &&
            (j[1] == 'g' || (objects && (j[1] == 'o' || j[1] == ' ' || j[1] == '\t')));
        const bool loneCR = *j == '\r' && (j + 1 == end || j[1] != '\n');
        const bool workLF = *j == '\n' && (j[-1] != '\r' || j + 1 == end || workStart);
        if (*j == '\x1a' || loneCR || workLF) {
          plain = j;
          break;
        }
      }
      for (ScanLoop loop : kScanLoops) {
        if (!ScanLoopRuns(loop)) continue;
        ASSERT_EQ(ScanBodyWith(p, end, loop, objects) - p, plain - p)
            << text << objects << " (loop " << static_cast<int>(loop) << ")";
      }
    }
  }
}

// Unless a test run chooses one, the widest loop is the one used; the byte loop runs everywhere.
TEST(scan_test, widest_running_loop_is_chosen) {
  EXPECT_TRUE(ScanLoopRuns(ScanLoop::Bytes));
  ScanLoop widest = ScanLoop::Bytes;
  for (ScanLoop loop : kScanLoops) {
    if (ScanLoopRuns(loop)) widest = loop;
  }
  EXPECT_EQ(CurrentScanLoop(), widest);
#if defined(__x86_64__)
  EXPECT_TRUE(ScanLoopRuns(ScanLoop::Sse2)) << "every x86-64 processor has SSE2";
#endif
}

}  // namespace
