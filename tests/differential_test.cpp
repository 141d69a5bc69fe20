// The fast filter against the plain reference model, on random inputs built from the bytes that
// matter (line ends, SUB, NUL, 'g', blanks, colons, part names) or from whole lines, fed in random
// chunk sizes, in every mode: all parts or human parts by the built-in table or a random part
// list, with or without object lines.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "consolidate/human_parts.h"
#include "filter_harness.h"
#include "reference_filter.h"

namespace {

const std::string kPieces[] = {"g ",        "g",        " ",
                               ":",         "\r",       "\n",
                               "\r\n",      "\x1a",     std::string(1, '\0'),
                               "hip",       "HIP",      "lForeArm",
                               "Box_1",     "1",        "v 1 2 3",
                               "f 1/2 3/4", "G",        "x",
                               "\t",        "rightEye", "o ",
                               "Figure_1",  "o",        "o\t",
                               "g\t",       "  ",       "Figure_1 \t"};

// Names a part list may hold, and the bits of a list's text around them.
const std::string kListPieces[] = {"hip", "HIP", "Box_1", "1",    "x", "g", " ",       "\t",
                                   "#",   "\r",  "\n",    "\r\n", ":", "",  "lForeArm"};

std::string RandomInput(std::mt19937& random) {
  std::string s;
  const size_t pieces = random() % 60;
  for (size_t i = 0; i < pieces; ++i) {
    const size_t k = random() % (sizeof kPieces / sizeof kPieces[0]);
    s += kPieces[k];
    // Now and then a stretch long enough to cross a chunk or the hold for a part name.
    if (random() % 200 == 0) s += std::string(random() % 3 == 0 ? 70000 : 300, 'a' + random() % 3);
  }
  // Now and then the same long group line twice, or two that differ only at the start or the end
  // or by trailing blanks that may reach past the hold, so that names held partly in a scratch
  // file are compared; the first may be an object line.
  if (random() % 40 == 0) {
    const std::string name(66000 + random() % 3000, 'n');
    const char* const kHeads[] = {"g hip:", "g Box_1:", "g ", "o Figure_", "o "};
    const std::string head = kHeads[random() % 5];
    const std::string blanks(random() % 3 == 0 ? 70000 : random() % 3, random() % 2 ? ' ' : '\t');
    const char* const kTails[] = {"\n", "x\n", "\t\n"};
    s += head + name + blanks + "\n" + (random() % 2 == 0 ? "g hip:" : kHeads[random() % 3]) +
         name + kTails[random() % 3];
  }
  // A rarer SUB keeps most inputs running to their end.
  if (random() % 4 != 0) {
    for (char& c : s) {
      if (c == '\x1a') c = 'z';
    }
  }
  return s;
}

// Whole lines of the kinds that object lines and dropped group lines turn on, so that sequences
// of them (a figure's parts, an object line between, a group line that repeats) come up often.
const std::string kLines[] = {
    "g hip:1",      "g chest:1",   "g hip:2",     "g Box_1:1", "g Box_1:1 ", "g Figure_1",
    "g Figure_1\t", "g ",          "g  ",         "g",         "g\tx",       "o Figure_1",
    "o Figure_1 ",  "o\tFigure_2", "o Box_1:1",   "o Other",   "o",          "o ",
    "f 1 2 3",      "v 1 2 3",     "usemtl skin", ""};
const std::string kLineEnds[] = {"\n", "\r\n", "\r"};

std::string RandomLines(std::mt19937& random) {
  std::string s;
  const size_t lines = random() % 30;
  for (size_t i = 0; i < lines; ++i) {
    s += kLines[random() % (sizeof kLines / sizeof kLines[0])];
    if (i + 1 < lines || random() % 2 == 0) s += kLineEnds[random() % 3];
  }
  return s;
}

// A list the parser takes: the lists it refuses have tests of their own.
std::string RandomPartList(std::mt19937& random) {
  for (;;) {
    std::string s;
    const size_t pieces = 1 + random() % 12;
    for (size_t i = 0; i < pieces; ++i)
      s += kListPieces[random() % (sizeof kListPieces / sizeof kListPieces[0])];
    PartList parts;
    if (ParsePartList(s, &parts) == 0) return s;
  }
}

TEST(differential_test, fast_filter_matches_the_reference) {
  std::mt19937 random(20261211);
  for (int i = 0; i < 6000; ++i) {
    const std::string input = i % 5 < 2 ? RandomLines(random) : RandomInput(random);
    ReferenceOptions mode;
    mode.allParts = i % 2 == 0;
    mode.objects = i % 4 >= 2;
    // Every third human-parts run takes its names from a random part list.
    const std::string list = RandomPartList(random);
    PartList parts;
    ASSERT_EQ(ParsePartList(list, &parts), 0u);
    if (!mode.allParts && i % 3 == 0) mode.partList = &list;
    const ReferenceResult expected = ReferenceConsolidate(input, mode);
    // Each mode, in turn, read and pushed, in random sizes and one byte at a time.
    const Chunks kChunkings[] = {Chunks::Random, Chunks::OneByte, Chunks::PushedRandom,
                                 Chunks::PushedOneByte};
    const Chunks chunks = kChunkings[i / 4 % 4];
    const FilterRun got =
        RunFilter(input, Mode(mode.allParts, mode.objects, mode.partList ? &parts : nullptr),
                  chunks, static_cast<uint32_t>(i));
    ASSERT_EQ(got.output, expected.output) << "input #" << i << " (" << input.size() << " bytes)";
    ASSERT_EQ(got.result.rewritten, expected.rewritten) << "input #" << i;
    ASSERT_EQ(got.result.figures, expected.figures) << "input #" << i;
    ASSERT_FALSE(got.result.moreFigures) << "input #" << i;
    ASSERT_FALSE(got.result.writeFailed || got.result.readFailed) << "input #" << i;
  }
}

TEST(differential_test, large_export_matches_the_reference) {
  // Whole buffers of CR LF mesh lines exercise the vector scan; a few LF-only and CR-only
  // stretches and group lines at every offset exercise its ways out.
  std::mt19937 random(7);
  std::string input;
  while (input.size() < 3 * 1024 * 1024) {
    const unsigned r = random() % 100;
    if (r < 3) {
      input += "g hip:" + std::to_string(random() % 5) + "\r\n";
    } else if (r < 5) {
      input += "g Box_1:2\n";
    } else if (r < 6) {
      input += "v 1 2 3\r";
    } else if (r < 7) {
      input += "vt 0.5 0.25\n";
    } else {
      input += "v 0.123 4.5678 " + std::to_string(random()) + "\r\n";
    }
  }
  for (int mode = 0; mode < 4; ++mode) {
    ReferenceOptions options;
    options.allParts = mode % 2 == 0;
    options.objects = mode >= 2;
    const ReferenceResult expected = ReferenceConsolidate(input, options);
    for (Chunks chunks : {Chunks::Whole, Chunks::Random, Chunks::PushedRandom}) {
      SCOPED_TRACE("mode " + std::to_string(mode));
      const FilterRun got = RunFilter(input, Mode(options.allParts, options.objects), chunks, 3);
      ASSERT_EQ(got.output, expected.output);
      ASSERT_EQ(got.result.rewritten, expected.rewritten);
      ASSERT_EQ(got.result.figures, expected.figures);
    }
  }
}

}  // namespace
