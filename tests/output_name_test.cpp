// The proposed output name and the ".obj" test, with the character walk under them, as tables
// of names and what they give.
#include "consolidate/output_name.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/path_chars.h"

namespace {

using std::string;

TEST(output_name_test, proposals) {
  struct {
    const char* input;
    const char* proposal;
  } const kNames[] = {
      {"fig.obj", "figcons.obj"},
      {"Scene.OBJ", "Scenecons.obj"},
      {"mesh.txt", "meshcons.obj"},
      {"dir/fig.obj", "dir/figcons.obj"},
      {"caf\xc3\xa9.obj",
       "caf\xc3\xa9"
       "cons.obj"},
      {"ab", "abcons.obj"},
      {"", "cons.obj"},
      // The last four bytes reach into the folder part: appended, never sub/acons.obj.
      {"sub/ab/xy", "sub/ab/xycons.obj"},
      {"sub/abc", "sub/abccons.obj"},
      {"a/", "a/cons.obj"},
      // Four whole characters that are not ASCII are replaced like any others.
      {"fig\xe6\xb5\x8bx", "figcons.obj"},
      // The last four bytes begin inside a character: appended, never half of one.
      {"\xe6\xa8\xa1\xe5\x9e\x8b",
       "\xe6\xa8\xa1\xe5\x9e\x8b"
       "cons.obj"},
      {"a\xc3\xa9xyz", "a\xc3\xa9xyzcons.obj"},
      // A name already cut inside its last character keeps it, cut as it is.
      {"fig.ob\xe6\xb5",
       "fig.ob\xe6\xb5"
       "cons.obj"},
  };
  for (const auto& c : kNames) {
    SCOPED_TRACE(c.input);
    char out[64];
    ASSERT_TRUE(ProposeOutputName(c.input, out, sizeof out));
    EXPECT_EQ(string(out), c.proposal);
  }
}

TEST(output_name_test, proposal_that_does_not_fit_leaves_out_alone) {
  char out[12] = "untouched";
  EXPECT_FALSE(ProposeOutputName("sub/ab/xy", out, sizeof out));
  EXPECT_EQ(string(out), "untouched");
  EXPECT_TRUE(ProposeOutputName("fig.obj", out, sizeof out));
  EXPECT_EQ(string(out), "figcons.obj");
}

TEST(output_name_test, obj_ending) {
  struct {
    const char* name;
    bool obj;
  } const kNames[] = {
      {"fig.obj", true},
      {"Scene.OBJ", true},
      {"model.Obj", true},
      {".obj", true},
      {"notes.txt", false},
      {"obj", false},
      {"fig.obj ", false},
      {"", false},
      {"fig\xe6\xb5\x8b.obj", true},
      {"fig.ob\xc3\xa9", false},
  };
  for (const auto& c : kNames) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HasObjEnding(c.name), c.obj);
  }
}

TEST(output_name_test, utf8_character_walk) {
  struct {
    const char* text;
    const char* starts;  // one mark per byte: 's' a character begins there, '-' inside one
    bool cut;            // ends inside a character
  } const kTexts[] = {
      {"ab", "ss", false},
      {"a\xc3\xa9", "ss-", false},
      {"\xe6\xb5\x8b", "s--", false},
      {"\xf0\x9f\x98\x80z", "s---s", false},
      {"a\xe6\xb5", "ss-", true},
      {"\xc3", "s", true},
      // Bytes that begin no character are characters of their own.
      {"\x80\xbf", "ss", false},
      {"\xc3z", "ss", false},
      {"\xff\xfe", "ss", false},
  };
  for (const auto& c : kTexts) {
    SCOPED_TRACE(c.starts);
    const string text = c.text;
    string starts;
    for (size_t i = 0; i < text.size(); ++i) starts += CharStartsAt(c.text, i) ? 's' : '-';
    EXPECT_EQ(starts, c.starts);
    EXPECT_EQ(CharStartsAt(c.text, text.size()), !c.cut) << "the end is a start unless cut";
    EXPECT_FALSE(CharStartsAt(c.text, text.size() + 1));
    EXPECT_EQ(EndsInsideChar(c.text), c.cut);
  }
}

TEST(output_name_test, whole_characters_within_a_limit) {
  EXPECT_EQ(WholeCharsWithin("abc", 5), 3u);
  EXPECT_EQ(WholeCharsWithin("abcdef", 3), 3u);
  EXPECT_EQ(WholeCharsWithin("ab\xc3\xa9", 3), 2u);
  EXPECT_EQ(WholeCharsWithin("a\xe6\xb5\x8b", 3), 1u);
  EXPECT_EQ(WholeCharsWithin("a\xe6\xb5\x8b", 4), 4u);
  EXPECT_EQ(WholeCharsWithin("a\xe6\xb5", 9), 1u) << "a cut last character is left out";
}

}  // namespace
