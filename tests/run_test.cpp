// The run as a user meets it, through the scripted stand-in for boxes and dialogs: each row is a
// conversation (the boxes and dialogs in order) and the files it leaves behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "alloc_faults.h"
#include "gui/consolidate_file.h"
#include "platform/file_faults.h"
#include "platform/path_chars.h"
#include "temp_folder.h"
#include "ui_fake.h"

namespace {

using std::string;
using Lines = std::vector<string>;

const string kExport = "v 1 2 3\r\ng hip:1\r\nf 1 2 3\r\ng Box_1:2\r\nf 1 2 3\r\n";
const string kAll = "v 1 2 3\r\ng Figure_1\r\n\r\nf 1 2 3\r\ng Figure_2\r\n\r\nf 1 2 3\r\n";
const string kHuman = "v 1 2 3\r\ng Figure_1\r\n\r\nf 1 2 3\r\ng Box_1:2\r\nf 1 2 3\r\n";
const string kProps = "v 1\ng Box_1:2\nf 1\n";
const string kPropsCopy = "v 1\r\ng Box_1:2\r\nf 1\r\n";

const char kSave[] = "\"file to output consolidated .OBJ mesh to?\"";
const char kMode[] =
    "box none \"consolidate all model parts (yes), or only human parts (no)?\" \"figmerg\" 0x40004";

// Replaces every "{d}" with the test's folder.
string In(const TempFolder& d, string s) {
  for (size_t at; (at = s.find("{d}")) != string::npos;) s.replace(at, 3, d.path);
  return s;
}

// The fake's transcript without its progress lines: the dialogs and boxes the user saw.
Lines DialogsAndBoxes() {
  Lines boxes;
  for (const string& line : FakeUiTranscript()) {
    if (line.rfind("progress ", 0) != 0) boxes.push_back(line);
  }
  return boxes;
}

struct RunCase {
  const char* what;
  const char* input;   // put in `file`, under the folder
  const char* dialog;  // the save dialog's answer, under the folder; null cancels
  int mode;            // the answer to the mode question
  Lines transcript;    // with {d} for the folder
  const char* output;  // the file expected to hold `expected`, or null
  string expected;
  Lines folder;  // every name in the folder afterwards
};

const RunCase kRuns[] = {
    {"all parts",
     "fig.obj",
     "figcons.obj",
     IDYES_,
     {string("save main \"{d}/figcons.obj\" ") + kSave, kMode,
      "box main \"{d}/figcons.obj\" \"I have created this .OBJ mesh file\" 0x0"},
     "figcons.obj",
     kAll,
     {"fig.obj", "figcons.obj", "props.obj"}},
    {"human parts",
     "fig.obj",
     "Human.OBJ",
     IDNO_,
     {string("save main \"{d}/figcons.obj\" ") + kSave, kMode,
      "box main \"{d}/Human.OBJ\" \"I have created this .OBJ mesh file\" 0x0"},
     "Human.OBJ",
     kHuman,
     {"Human.OBJ", "fig.obj", "props.obj"}},
    {"not an obj name",
     "notes.txt",
     "notescons.obj",
     IDYES_,
     {"box main \"{d}/notes.txt\" \"this is not an .OBJ file\" 0x30",
      string("save main \"{d}/notescons.obj\" ") + kSave, kMode,
      "box main \"{d}/notescons.obj\" \"I have created this .OBJ mesh file\" 0x0"},
     "notescons.obj",
     kAll,
     {"fig.obj", "notes.txt", "notescons.obj", "props.obj"}},
    {"case folded obj name",
     "model.Obj",
     "modelcons.obj",
     IDYES_,
     {string("save main \"{d}/modelcons.obj\" ") + kSave, kMode,
      "box main \"{d}/modelcons.obj\" \"I have created this .OBJ mesh file\" 0x0"},
     "modelcons.obj",
     kAll,
     {"fig.obj", "model.Obj", "modelcons.obj", "props.obj"}},
    {"cancel",
     "fig.obj",
     nullptr,
     IDYES_,
     {string("save main \"{d}/figcons.obj\" ") + kSave},
     nullptr,
     "",
     {"fig.obj", "props.obj"}},
    {"question ended without an answer",
     "fig.obj",
     "figcons.obj",
     0,
     {string("save main \"{d}/figcons.obj\" ") + kSave, kMode},
     nullptr,
     "",
     {"fig.obj", "props.obj"}},
    {"props only in human mode",
     "props.obj",
     "propscons.obj",
     IDNO_,
     {string("save main \"{d}/propscons.obj\" ") + kSave, kMode,
      "box main \"{d}/props.obj\n\nthe copy I wrote:\n{d}/propscons.obj\" \"this file weren't "
      "exported by Poser, or it ain't a mesh file\" "
      "0x30"},
     "propscons.obj",
     kPropsCopy,
     {"fig.obj", "props.obj", "propscons.obj"}},
    {"missing input: refused before the first dialog",
     "gone.obj",
     "gonecons.obj",
     IDYES_,
     {"box main \"{d}/gone.obj\n\nNo such file or directory\" \"I can't read this file\" 0x30"},
     nullptr,
     "",
     {"fig.obj", "props.obj"}},
    {"missing output folder",
     "fig.obj",
     "nowhere/out.obj",
     IDYES_,
     {string("save main \"{d}/figcons.obj\" ") + kSave, kMode,
      "box main \"{d}/nowhere/out.obj\n\nNo such file or directory\" \"I can't write this file\" "
      "0x30"},
     nullptr,
     "",
     {"fig.obj", "props.obj"}},
    {"input chosen as output",
     "fig.obj",
     "fig.obj",
     IDYES_,
     {string("save main \"{d}/figcons.obj\" ") + kSave, kMode,
      "box main \"{d}/fig.obj\" \"I have created this .OBJ mesh file\" 0x0"},
     "fig.obj",
     kAll,
     {"fig.obj", "props.obj"}},
};

void PrepareFolder(const TempFolder& d) {
  WriteAll(d / "fig.obj", kExport);
  WriteAll(d / "props.obj", kProps);
}

void SetFile(const string& path) {
  ASSERT_LT(path.size(), sizeof file);
  std::strcpy(file, path.c_str());
}

TEST(run_test, conversations_and_files_left_behind) {
  for (const RunCase& c : kRuns) {
    SCOPED_TRACE(c.what);
    TempFolder d;
    PrepareFolder(d);
    if (string(c.input) == "notes.txt" || string(c.input) == "model.Obj") {
      WriteAll(d / c.input, kExport);
    }
    FakeUiReset();
    FakeUiAnswerDialog(c.dialog == nullptr ? nullptr : (d / c.dialog).c_str());
    FakeUiAnswerBox(c.mode);
    SetFile(d / c.input);
    ConsolidateFile(kFakeMainWindow);
    Lines expected;
    for (const string& line : c.transcript) expected.push_back(In(d, line));
    EXPECT_EQ(FakeUiTranscript(), expected);
    if (c.output != nullptr) {
      EXPECT_EQ(ReadAll(d / c.output), c.expected);
    }
    EXPECT_EQ(List(d.path), c.folder);
    EXPECT_EQ(ReadAll(d / "props.obj"), kProps);
    EXPECT_FALSE(RunInProgress());
  }
}

// An input that cannot be read is refused with one box, the first of its route, whichever way it
// came; a readable drop is announced and run.
TEST(run_test, unreadable_input_gets_one_box_before_any_dialog) {
  struct {
    const char* what;
    const char* input;  // under the folder
    bool dropped;
    Lines transcript;
  } const kCases[] = {
      {"folder",
       "meshes.obj",
       false,
       {"box main \"{d}/meshes.obj\n\nIs a directory\" \"I can't read this file\" 0x30"}},
      {"folder dropped",
       "meshes.obj",
       true,
       {"box main \"{d}/meshes.obj\n\nIs a directory\" \"I can't read this file\" 0x30"}},
      {"missing file dropped",
       "gone.obj",
       true,
       {"box main \"{d}/gone.obj\n\nNo such file or directory\" \"I can't read this file\" "
        "0x30"}},
      {"missing file without an .obj name",
       "gone.txt",
       false,
       {"box main \"{d}/gone.txt\n\nNo such file or directory\" \"I can't read this file\" "
        "0x30"}},
      {"readable file dropped",
       "fig.obj",
       true,
       {"box main \"reading this file\" \"{d}/fig.obj\" 0x0",
        string("save main \"{d}/figcons.obj\" ") + kSave}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TempFolder d;
    PrepareFolder(d);
    ASSERT_EQ(mkdir((d / "meshes.obj").c_str(), 0755), 0);
    FakeUiReset();
    FakeUiAnswerDialog(nullptr);
    SetFile(d / c.input);
    if (c.dropped) {
      ConsolidateDroppedFile(kFakeMainWindow);
    } else {
      ConsolidateFile(kFakeMainWindow);
    }
    Lines expected;
    for (const string& line : c.transcript) expected.push_back(In(d, line));
    EXPECT_EQ(FakeUiTranscript(), expected);
    EXPECT_EQ(List(d.path), (Lines{"fig.obj", "meshes.obj", "props.obj"}));
    EXPECT_FALSE(RunInProgress());
  }
}

// A file the user may not read is refused the same way, with the system's reason.
TEST(run_test, input_without_read_permission_is_refused_first) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  TempFolder d;
  WriteAll(d / "fig.obj", kExport);
  ASSERT_EQ(chmod((d / "fig.obj").c_str(), 0), 0);
  FakeUiReset();
  SetFile(d / "fig.obj");
  ConsolidateFile(kFakeMainWindow);
  EXPECT_EQ(FakeUiTranscript(),
            (Lines{In(d,
                      "box main \"{d}/fig.obj\n\nPermission denied\" \"I can't read this "
                      "file\" 0x30")}));
}

// Paths given after the first are named in one box, one a line; with none, nothing is said.
TEST(run_test, ignored_paths_are_named_in_one_box) {
  const struct {
    std::vector<string> ignored;
    Lines transcript;
  } kCases[] = {
      {{}, {}},
      {{"C:\\b.obj"}, {"box main \"C:\\b.obj\" \"one file at a time please\" 0x30"}},
      {{"b.obj", "C:\\My Meshes\\c d.obj"},
       {"box main \"b.obj\nC:\\My Meshes\\c d.obj\" \"one file at a time please\" 0x30"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.ignored.size());
    FakeUiReset();
    TellIgnoredPaths(kFakeMainWindow, c.ignored);
    EXPECT_EQ(FakeUiTranscript(), c.transcript);
  }
}

// The save dialog's second file type writes one object per figure; the next save dialog opens on
// the type chosen last, and the first type writes what it always wrote.
TEST(run_test, save_dialog_file_type_chooses_object_lines_and_is_kept) {
  TempFolder d;
  WriteAll(d / "fig.obj", kExport);
  FakeUiReset();
  const string kObjects =
      "v 1 2 3\r\no Figure_1\r\ng Figure_1\r\n\r\nf 1 2 3\r\no Figure_2\r\ng Figure_2\r\n\r\n"
      "f 1 2 3\r\n";
  struct {
    int type;      // the type chosen in the dialog
    string opens;  // what the dialog's line says of the type it opened on
    string written;
  } const kRuns[] = {{kTypeObjects, "", kObjects},
                     {kTypeObjects, " type 2", kObjects},
                     {kTypeAsItWas, " type 2", kAll},
                     {kTypeAsItWas, "", kAll}};
  for (const auto& run : kRuns) {
    SCOPED_TRACE(run.type);
    FakeUiAnswerDialog((d / "out.obj").c_str(), run.type);
    FakeUiAnswerBox(IDYES_);
    SetFile(d / "fig.obj");
    ConsolidateFile(kFakeMainWindow);
    const Lines& t = FakeUiTranscript();
    ASSERT_GE(t.size(), 3u);
    EXPECT_EQ(t[t.size() - 3], In(d, string("save main \"{d}/figcons.obj\" ") + kSave + run.opens));
    EXPECT_EQ(ReadAll(d / "out.obj"), run.written);
  }
}

TEST(run_test, short_relative_name_is_warned_and_extended) {
  TempFolder d;
  WriteAll(d / "ab", kExport);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(d.path.c_str()), 0);
  FakeUiReset();
  FakeUiAnswerDialog("abcons.obj");
  FakeUiAnswerBox(IDYES_);
  SetFile("ab");
  ConsolidateFile(kFakeMainWindow);
  EXPECT_EQ(chdir(cwd), 0);
  EXPECT_EQ(FakeUiTranscript(),
            (Lines{"box main \"ab\" \"this is not an .OBJ file\" 0x30",
                   string("save main \"abcons.obj\" ") + kSave, kMode,
                   "box main \"abcons.obj\" \"I have created this .OBJ mesh file\" 0x0"}));
  EXPECT_EQ(ReadAll(d / "abcons.obj"), kAll);
}

// After the report, a warning when an end-of-file mark left bytes out of the output; a mark that
// ends the file leaves nothing out and draws none.
TEST(run_test, bytes_after_an_end_of_file_mark_are_warned_after_the_report) {
  struct {
    const char* what;
    string input;
    string output;
    Lines boxes;  // after the mode question
  } const kMarks[] = {
      {"bytes after the mark",
       "g hip:1\r\n\x1a"
       "f 1\r\n",
       "g Figure_1\r\n\r\n",
       {"box main \"{d}/out.obj\" \"I have created this .OBJ mesh file\" 0x0",
        "box main \"{d}/fig.obj\" \"this file has an end-of-file mark (0x1A): what follows it was "
        "not copied\" 0x30"}},
      {"nothing rewritten",
       "v 1\r\n\x1a"
       "g hip:1\r\n",
       "v 1\r\n",
       {"box main \"{d}/fig.obj\n\nthe copy I wrote:\n{d}/out.obj\" \"this file weren't exported "
        "by Poser, or it ain't a mesh file\" "
        "0x30",
        "box main \"{d}/fig.obj\" \"this file has an end-of-file mark (0x1A): what follows it was "
        "not copied\" 0x30"}},
      {"the mark ends the file",
       "g hip:1\r\n\x1a",
       "g Figure_1\r\n\r\n",
       {"box main \"{d}/out.obj\" \"I have created this .OBJ mesh file\" 0x0"}},
  };
  for (const auto& m : kMarks) {
    SCOPED_TRACE(m.what);
    TempFolder d;
    WriteAll(d / "fig.obj", m.input);
    FakeUiReset();
    FakeUiAnswerDialog((d / "out.obj").c_str());
    FakeUiAnswerBox(IDYES_);
    SetFile(d / "fig.obj");
    ConsolidateFile(kFakeMainWindow);
    Lines expected{In(d, string("save main \"{d}/figcons.obj\" ") + kSave), kMode};
    for (const string& box : m.boxes) expected.push_back(In(d, box));
    EXPECT_EQ(FakeUiTranscript(), expected);
    EXPECT_EQ(ReadAll(d / "out.obj"), m.output);
  }
}

// A path under folder of exactly units UTF-16 units, in folders of three-byte characters (each
// name short enough for any file system), made on disk; it ends in ending.
string PathOfUnits(const string& folder, size_t units, const string& ending) {
  constexpr char kKana[] = "\xe3\x81\x82";  // one unit, three bytes
  constexpr size_t kNameChars = 80;
  string path = folder;
  for (;;) {
    const size_t left = units - WideUnits(path.c_str()) - 1;  // less the separator
    if (left <= kNameChars + ending.size()) {
      path += "/";
      for (size_t i = ending.size(); i < left; ++i) path += kKana;
      return path + ending;
    }
    path += "/";
    for (size_t i = 0; i < kNameChars; ++i) path += kKana;
    mkdir(path.c_str(), 0700);
  }
}

TEST(run_test, longest_input_path_gets_its_proposal) {
  TempFolder d;
  const string name = PathOfUnits(d.path, kMaxPathUnits, ".obj");
  ASSERT_EQ(WideUnits(name.c_str()), kMaxPathUnits);
  WriteAll(name, kExport);
  FakeUiReset();
  FakeUiAnswerDialog(nullptr);
  SetFile(name);
  ConsolidateFile(kFakeMainWindow);
  const string proposal = name.substr(0, name.size() - 4) + "cons.obj";
  EXPECT_EQ(FakeUiTranscript(), (Lines{"save main \"" + proposal + "\" " + kSave}));
  EXPECT_EQ(string(out), proposal);
}

// The save dialog takes any output path of up to kMaxPathUnits UTF-16 units; a longer one is
// refused with the box the other routes give, and nothing is written.
TEST(run_test, save_dialog_takes_paths_up_to_the_limit) {
  const struct {
    size_t units;
    bool taken;
  } kCases[] = {{kMaxPathUnits, true}, {kMaxPathUnits + 1, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.units);
    TempFolder d;
    PrepareFolder(d);
    const string chosen = PathOfUnits(d.path, c.units, ".obj");
    FakeUiReset();
    FakeUiAnswerDialog(chosen.c_str());
    SetFile(d / "fig.obj");
    ConsolidateFile(kFakeMainWindow);
    const Lines& t = FakeUiTranscript();
    ASSERT_FALSE(t.empty());
    if (c.taken) {
      EXPECT_EQ(t.back(), "box main \"" + chosen + "\" \"I have created this .OBJ mesh file\" 0x0");
      EXPECT_EQ(ReadAll(chosen), kAll);
    } else {
      EXPECT_EQ(t.back(), "box main \"" + chosen + "\" \"this path is too long\" 0x30");
      EXPECT_EQ(t.size(), 2u) << "no question follows";
      EXPECT_FALSE(Exists(chosen));
    }
  }
}

void StartSecondRun() {
  // What the window does for a menu command or a drop while the mode question is open.
  if (RunInProgress()) {
    RefuseSecondRun(kFakeMainWindow);
  } else {
    ConsolidateFile(kFakeMainWindow);
  }
}

TEST(run_test, second_run_is_refused_while_the_question_is_open) {
  TempFolder d;
  PrepareFolder(d);
  FakeUiReset();
  FakeUiAnswerDialog((d / "figcons.obj").c_str());
  FakeUiDuringNextBox(StartSecondRun);
  FakeUiAnswerBox(IDYES_);
  SetFile(d / "fig.obj");
  ConsolidateFile(kFakeMainWindow);
  EXPECT_EQ(
      FakeUiTranscript(),
      (Lines{In(d, string("save main \"{d}/figcons.obj\" ") + kSave), kMode,
             "box main \"one file at a time please\" \"figmerg\" 0x30",
             In(d, "box main \"{d}/figcons.obj\" \"I have created this .OBJ mesh file\" 0x0")}));
  EXPECT_EQ(ReadAll(d / "figcons.obj"), kAll);
  EXPECT_EQ(string(file), d / "fig.obj");
}

TEST(run_test, every_failing_file_operation_is_told_and_loses_nothing) {
  TempFolder d;
  string big;
  while (big.size() < 600 * 1024) big += kExport;
  WriteAll(d / "fig.obj", big);
  long long told = 0;
  for (long long nth = 1;; ++nth) {
    SCOPED_TRACE("failing operation " + std::to_string(nth));
    WriteAll(d / "out.obj", "the earlier output");
    FakeUiReset();
    FakeUiAnswerDialog((d / "out.obj").c_str());
    FakeUiAnswerBox(IDYES_);
    SetFile(d / "fig.obj");
    FileFailNth(nth);
    ConsolidateFile(kFakeMainWindow);
    const bool reached = FileOperationCount() >= nth;
    FileFailNth(0);
    const Lines& t = FakeUiTranscript();
    EXPECT_EQ(List(d.path), (Lines{"fig.obj", "out.obj"})) << "no temporary file is left";
    // The look at the input before the first dialog can fail too: then its refusal is all.
    if (t.size() == 1) {
      EXPECT_EQ(t[0].rfind(In(d, "box main \"{d}/fig.obj\n\n"), 0), 0u) << t[0];
      EXPECT_EQ(ReadAll(d / "out.obj"), "the earlier output");
      ++told;
      continue;
    }
    ASSERT_EQ(t.size(), 3u);
    if (t[2] == In(d, "box main \"{d}/out.obj\" \"I have created this .OBJ mesh file\" 0x0")) {
      const size_t copies = big.size() / kExport.size();
      EXPECT_EQ(ReadAll(d / "out.obj").size(), copies * kAll.size()) << "complete when told so";
      if (!reached) break;
      continue;
    }
    ++told;
    // Each failure is told once: the path it concerns, an empty line, the system's reason.
    const auto tells = [&](const char* path, const char* caption) {
      const string start = In(d, string("box main \"{d}/") + path + "\n\n");
      const string end = string("\" \"") + caption + "\" 0x30";
      return t[2].rfind(start, 0) == 0 && t[2].size() > start.size() + end.size() &&
             t[2].compare(t[2].size() - end.size(), end.size(), end) == 0;
    };
    EXPECT_TRUE(tells("out.obj", "I can't write this file") ||
                tells("fig.obj", "I can't read this file"))
        << t[2];
    EXPECT_EQ(ReadAll(d / "out.obj"), "the earlier output");
  }
  EXPECT_GT(told, 6);
}

// An input large enough for the title to follow the run.
string LargeExport() {
  string big;
  while (big.size() < 6 * 1024 * 1024) big += kExport;
  return big;
}

TEST(run_test, long_run_shows_progress_once_per_percent_and_stays_alive) {
  TempFolder d;
  const string big = LargeExport();
  WriteAll(d / "big.obj", big);
  FakeUiReset();
  FakeUiAnswerDialog((d / "bigcons.obj").c_str());
  FakeUiAnswerBox(IDYES_);
  SetFile(d / "big.obj");
  ConsolidateFile(kFakeMainWindow);
  const Lines& t = FakeUiTranscript();
  ASSERT_GE(t.size(), 5u);
  EXPECT_EQ(t[1], kMode);
  // Between the question and the report: the percentages, rising, each once, then the title back.
  std::vector<int> shown;
  size_t i = 2;
  for (; i < t.size() && t[i].rfind("progress main ", 0) == 0 && t[i] != "progress main ended";
       ++i) {
    shown.push_back(std::atoi(t[i].c_str() + sizeof "progress main " - 1));
  }
  ASSERT_GE(shown.size(), 2u);
  for (size_t k = 1; k < shown.size(); ++k) EXPECT_LT(shown[k - 1], shown[k]);
  EXPECT_EQ(shown.back(), 100);
  ASSERT_EQ(i + 2, t.size());
  EXPECT_EQ(t[i], "progress main ended");
  EXPECT_EQ(t[i + 1],
            In(d, "box main \"{d}/bigcons.obj\" \"I have created this .OBJ mesh file\" 0x0"));
  // The window is told between every two chunks the filter reads, however big they are.
  EXPECT_GT(FakeUiResponsiveCalls(), static_cast<long long>(shown.size()));
  EXPECT_EQ(ReadAll(d / "bigcons.obj").size(), big.size() / kExport.size() * kAll.size());
}

// A close request while the output is written asks whether to stop; Yes abandons the output and
// says so, leaving the earlier file and no temporary file; No goes on to the full output.
TEST(run_test, close_request_while_writing_asks_and_only_yes_stops) {
  const string question =
      "box main \"stop consolidating? the old file stays as it was\" \"figmerg\" 0x34";
  const string big = LargeExport();
  struct {
    int answer;
    string report;
    bool written;
  } const kCases[] = {
      {IDYES_,
       "box main \"{d}/out.obj\" \"I stopped consolidating: the old file stays as it was\" 0x30",
       false},
      {IDNO_, "box main \"{d}/out.obj\" \"I have created this .OBJ mesh file\" 0x0", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.answer);
    TempFolder d;
    WriteAll(d / "big.obj", big);
    WriteAll(d / "out.obj", "the earlier output");
    FakeUiReset();
    FakeUiAnswerDialog((d / "out.obj").c_str());
    FakeUiAnswerBox(IDYES_);
    FakeUiAnswerBox(c.answer);
    FakeUiRequestCloseAt(2);
    SetFile(d / "big.obj");
    ConsolidateFile(kFakeMainWindow);
    EXPECT_EQ(DialogsAndBoxes(), (Lines{In(d, string("save main \"{d}/bigcons.obj\" ") + kSave),
                                        kMode, question, In(d, c.report)}));
    EXPECT_EQ(ReadAll(d / "out.obj").size(), c.written ? big.size() / kExport.size() * kAll.size()
                                                       : sizeof "the earlier output" - 1);
    EXPECT_EQ(List(d.path), (Lines{"big.obj", "out.obj"})) << "no temporary file is left";
    EXPECT_GT(FakeUiCloseLooks(), c.written ? 3 : 1) << "looked between the chunks";
    EXPECT_FALSE(OutputUnderWay());
    EXPECT_EQ(FakeUiCloseCalls(), c.written ? 0 : 1) << "Yes to a close request closes";
  }
}

// Stopping a run whose output has no earlier file asks and reports that nothing is written, and
// leaves nothing behind; a close request answered No leaves the program open.
TEST(run_test, stop_to_a_new_name_says_nothing_was_written) {
  const string big = LargeExport();
  TempFolder d;
  WriteAll(d / "big.obj", big);
  FakeUiReset();
  FakeUiAnswerDialog((d / "new.obj").c_str());
  FakeUiAnswerBox(IDYES_);
  FakeUiAnswerBox(IDYES_);
  FakeUiRequestCloseAt(2);
  SetFile(d / "big.obj");
  ConsolidateFile(kFakeMainWindow);
  EXPECT_EQ(DialogsAndBoxes(),
            (Lines{In(d, string("save main \"{d}/bigcons.obj\" ") + kSave), kMode,
                   "box main \"stop consolidating? nothing will be written\" \"figmerg\" 0x34",
                   In(d,
                      "box main \"{d}/new.obj\" \"I stopped consolidating: nothing was written\" "
                      "0x30")}));
  EXPECT_EQ(List(d.path), (Lines{"big.obj"})) << "nothing written, no temporary file";
  EXPECT_EQ(FakeUiCloseCalls(), 1);
}

TEST(run_test, short_run_shows_no_progress) {
  TempFolder d;
  PrepareFolder(d);
  FakeUiReset();
  FakeUiAnswerDialog((d / "figcons.obj").c_str());
  FakeUiAnswerBox(IDYES_);
  SetFile(d / "fig.obj");
  ConsolidateFile(kFakeMainWindow);
  for (const string& line : FakeUiTranscript()) EXPECT_NE(line.rfind("progress", 0), 0u) << line;
  EXPECT_GE(FakeUiResponsiveCalls(), 1);
}

void ClaimAgain() {
  EXPECT_FALSE(ClaimRun(kFakeMainWindow));
}

// What the window's routes do: claim before their first dialog, run, let go.
TEST(run_test, claim_covers_the_route_and_outlasts_the_run) {
  TempFolder d;
  PrepareFolder(d);
  FakeUiReset();
  file[0] = '\0';
  ASSERT_TRUE(ClaimRun(kFakeMainWindow));
  // The open dialog of the menu route: a drop or a second command while it is open is refused.
  FakeUiDuringNextDialog(ClaimAgain);
  FakeUiAnswerDialog((d / "fig.obj").c_str());
  EXPECT_EQ(GetFileName(kFakeMainWindow, file, "open", filterOBJ, 0, sizeof file), kNameChosen);
  EXPECT_EQ(string(file), d / "fig.obj");
  FakeUiAnswerDialog((d / "figcons.obj").c_str());
  FakeUiDuringNextBox(ClaimAgain);
  FakeUiAnswerBox(IDYES_);
  ConsolidateFile(kFakeMainWindow);
  EXPECT_TRUE(RunInProgress()) << "the route's claim is the route's to end";
  ReleaseRun();
  EXPECT_FALSE(RunInProgress());
  EXPECT_EQ(
      FakeUiTranscript(),
      (Lines{"open main \"\" \"open\"", "box main \"one file at a time please\" \"figmerg\" 0x30",
             In(d, string("save main \"{d}/figcons.obj\" ") + kSave), kMode,
             "box main \"one file at a time please\" \"figmerg\" 0x30",
             In(d, "box main \"{d}/figcons.obj\" \"I have created this .OBJ mesh file\" 0x0")}));
  EXPECT_EQ(ReadAll(d / "figcons.obj"), kAll);
}

TEST(run_test, chosen_path_too_long_leaves_the_buffer_as_it_was) {
  char buffer[16] = "Earlier.OBJ";
  FakeUiReset();
  FakeUiAnswerDialog("c:\\a\\path\\longer\\than\\16.obj");
  EXPECT_EQ(GetFileName(kFakeMainWindow, buffer, "open", filterOBJ, 0, sizeof buffer),
            kNameTooLong);
  EXPECT_EQ(string(buffer), "Earlier.OBJ");
}

long long g_failAt = 0;
// The filter's buffers are its large allocations; the rest of the run's are small.
constexpr size_t kFilterBuffer = 64 * 1024;

void ArmFilterAllocationFailure() {
  FailNthAllocation(g_failAt, kFilterBuffer);
}

// Each allocation of the filter's buffers fails in turn: the run tells the user, ends, and
// leaves the earlier output and no temporary file, never a crash.
TEST(run_test, allocation_failure_in_the_filter_is_told_and_loses_nothing) {
  TempFolder d;
  WriteAll(d / "fig.obj", kExport);
  long long told = 0;
  for (g_failAt = 1;; ++g_failAt) {
    SCOPED_TRACE("failing allocation " + std::to_string(g_failAt));
    WriteAll(d / "out.obj", "the earlier output");
    FakeUiReset();
    FakeUiAnswerDialog((d / "out.obj").c_str());
    // Armed while the question is open: from there on the run writes.
    FakeUiDuringNextBox(ArmFilterAllocationFailure);
    FakeUiAnswerBox(IDYES_);
    SetFile(d / "fig.obj");
    ConsolidateFile(kFakeMainWindow);
    const bool reached = AllocationFailureReached();
    EXPECT_FALSE(RunInProgress());
    EXPECT_EQ(List(d.path), (Lines{"fig.obj", "out.obj"})) << "no temporary file is left";
    const Lines& t = FakeUiTranscript();
    ASSERT_EQ(t.size(), 3u);
    if (!reached) {
      EXPECT_EQ(t[2], In(d, "box main \"{d}/out.obj\" \"I have created this .OBJ mesh file\" 0x0"));
      EXPECT_EQ(ReadAll(d / "out.obj"), kAll);
      break;
    }
    EXPECT_EQ(t[2], In(d, "box main \"{d}/fig.obj\" \"I ran out of memory\" 0x30"));
    EXPECT_EQ(ReadAll(d / "out.obj"), "the earlier output");
    ++told;
  }
  EXPECT_GT(told, 0);
}

}  // namespace
