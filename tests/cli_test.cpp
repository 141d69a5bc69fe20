// figmerg-cli as a user runs it: names, refusals, in-place runs, links, failures, exit codes and
// messages, each checking the files left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#if defined(__linux__)
#include <sys/mount.h>
#endif
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "cli/list_groups.h"
#include "cli_run.h"
#include "consolidate/consolidate.h"
#include "temp_folder.h"

namespace {

using std::string;

const string kExport = "v 1 2 3\r\ng hip:1\r\nf 1 2 3\r\ng Box_1:2\r\nf 1 2 3\r\n";
const string kAll = "v 1 2 3\r\ng Figure_1\r\n\r\nf 1 2 3\r\ng Figure_2\r\n\r\nf 1 2 3\r\n";
const string kHuman = "v 1 2 3\r\ng Figure_1\r\n\r\nf 1 2 3\r\ng Box_1:2\r\nf 1 2 3\r\n";
const string kNoGroups = "v 1 2 3\nf 1 2 3\n";

TEST(cli_test, proposed_names_and_reports) {
  struct {
    const char* input;
    const char* output;
  } const kNames[] = {{"fig.obj", "figcons.obj"},
                      {"Scene.OBJ", "Scenecons.obj"},
                      {"mesh.txt", "meshcons.obj"},
                      {"ab", "abcons.obj"},
                      {"with blank.obj", "with blankcons.obj"}};
  for (const auto& n : kNames) {
    SCOPED_TRACE(n.input);
    TempFolder d;
    WriteAll(d / n.input, kExport);
    const Ran r = RunCli(d, string("'") + n.input + "'");
    EXPECT_EQ(r.exit, 0);
    EXPECT_EQ(ReadAll(d / n.output), kAll);
    EXPECT_EQ(r.out, string("I have created this .OBJ mesh file: ") + n.output +
                         " (2 groups rewritten, 2 figures)\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST(cli_test, modes_streams_and_several_inputs) {
  TempFolder d;
  WriteAll(d / "a.obj", kExport);
  WriteAll(d / "b.obj", kNoGroups);
  Ran r = RunCli(d, "--human a.obj");
  EXPECT_EQ(r.exit, 0);
  EXPECT_EQ(ReadAll(d / "acons.obj"), kHuman);

  r = RunCli(d, "--all -", d / "a.obj");
  EXPECT_EQ(r.exit, 0);
  EXPECT_EQ(r.out, kAll) << "standard input goes to standard output";
  EXPECT_EQ(
      r.err,
      "I have created this .OBJ mesh file: standard output (2 groups rewritten, 2 figures)\n");

  r = RunCli(d, "--human -o - a.obj");
  EXPECT_EQ(r.exit, 0);
  EXPECT_EQ(r.out, kHuman);

  r = RunCli(d, "-o fromstdin.obj -", d / "a.obj");
  EXPECT_EQ(r.exit, 0);
  EXPECT_EQ(ReadAll(d / "fromstdin.obj"), kAll);

  r = RunCli(d, "--force a.obj b.obj");
  EXPECT_EQ(r.exit, 1) << "the highest exit code of the batch";
  EXPECT_EQ(ReadAll(d / "acons.obj"), kAll);
  EXPECT_EQ(ReadAll(d / "bcons.obj"), "v 1 2 3\r\nf 1 2 3\r\n") << "a complete copy all the same";
  EXPECT_EQ(r.err,
            "this file weren't exported by Poser, or it ain't a mesh file: b.obj (copied to "
            "bcons.obj)\n");
}

TEST(cli_test, usage_errors_change_nothing) {
  const char* const kUsageErrors[] = {"",
                                      "--bogus a.obj",
                                      "-o x.obj a.obj b.obj",
                                      "--all --human a.obj",
                                      "-o",
                                      "--list -o x.obj a.obj",
                                      "--output= a.obj",
                                      "- -",
                                      "a.obj - b.obj -"};
  for (const char* args : kUsageErrors) {
    SCOPED_TRACE(args);
    TempFolder d;
    WriteAll(d / "a.obj", kExport);
    WriteAll(d / "b.obj", kExport);
    const Ran r = RunCli(d, args);
    EXPECT_EQ(r.exit, 2);
    EXPECT_NE(r.err.find("figmerg-cli: "), string::npos);
    EXPECT_NE(r.err.find("usage: figmerg-cli"), string::npos);
    EXPECT_EQ(List(d.path), (std::vector<string>{"a.obj", "b.obj"}));
  }
  // A long option typed with one dash is pointed out, never taken for -o and a file name, with
  // its value too.
  for (const char* option : {"objects", "output", "all", "human", "parts", "force", "list", "help",
                             "version", "output=x.obj", "objects=yes", "force=1"}) {
    SCOPED_TRACE(option);
    TempFolder d;
    WriteAll(d / "a.obj", kExport);
    const Ran r = RunCli(d, string("-") + option + " a.obj");
    EXPECT_EQ(r.exit, 2);
    EXPECT_EQ(r.err.rfind(string("figmerg-cli: unknown option -") + option + " (did you mean --" +
                              option + "?)\n",
                          0),
              0u)
        << r.err;
    EXPECT_EQ(List(d.path), std::vector<string>{"a.obj"});
  }
  // The attached forms of -o name the output.
  for (const char* attached : {"-ox.obj", "--output=x.obj"}) {
    SCOPED_TRACE(attached);
    TempFolder d;
    WriteAll(d / "a.obj", kExport);
    EXPECT_EQ(RunCli(d, string(attached) + " a.obj").exit, 0);
    EXPECT_EQ(ReadAll(d / "x.obj"), kAll);
  }
  TempFolder d;
  const Ran help = RunCli(d, "--help");
  EXPECT_EQ(help.exit, 0);
  EXPECT_NE(help.out.find("--human"), string::npos);
  const Ran version = RunCli(d, "--version");
  EXPECT_EQ(version.exit, 0);
  EXPECT_EQ(version.out.rfind("figmerg-cli ", 0), 0u);
}

TEST(cli_test, existing_output_needs_force) {
  TempFolder d;
  WriteAll(d / "fig.obj", kExport);
  WriteAll(d / "figcons.obj", "precious");
  Ran r = RunCli(d, "fig.obj");
  EXPECT_EQ(r.exit, 2);
  EXPECT_EQ(r.err, "figmerg-cli: figcons.obj already exists; --force replaces it\n");
  EXPECT_EQ(ReadAll(d / "figcons.obj"), "precious");

  chmod((d / "figcons.obj").c_str(), 0640);
  r = RunCli(d, "-f fig.obj");
  EXPECT_EQ(r.exit, 0);
  EXPECT_EQ(ReadAll(d / "figcons.obj"), kAll);
  struct stat st;
  ASSERT_EQ(stat((d / "figcons.obj").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "the replaced file keeps its permissions";
  EXPECT_EQ(List(d.path), (std::vector<string>{"fig.obj", "figcons.obj"}));
}

TEST(cli_test, input_as_its_own_output_with_force) {
  TempFolder d;
  WriteAll(d / "fig.obj", kExport);
  Ran r = RunCli(d, "-o fig.obj fig.obj");
  EXPECT_EQ(r.exit, 2);
  EXPECT_EQ(ReadAll(d / "fig.obj"), kExport);
  r = RunCli(d, "--force -o fig.obj fig.obj");
  EXPECT_EQ(r.exit, 0);
  EXPECT_EQ(ReadAll(d / "fig.obj"), kAll);
  EXPECT_EQ(List(d.path), std::vector<string>{"fig.obj"});
}

// Before anything is written, one run knows every input's output: it never reads a file it
// writes, never writes one output twice, and tells one file under two names.
TEST(cli_test, one_run_never_reads_what_it_writes) {
  const string kMine = "the user's own\r\n";
  struct {
    const char* what;
    std::vector<std::pair<string, string>> files;
    std::vector<std::pair<string, string>> links;  // a hard link, then the file it is made of
    const char* args;
    int exit;
    string err;
    std::vector<std::pair<string, string>> after;  // files and their bytes afterwards
    std::vector<string> absent;
  } const kRuns[] = {
      {"two inputs with one proposed output",
       {{"scene.obj.1", kExport}, {"scene.obj.2", kNoGroups}},
       {},
       "-f scene.obj.1 scene.obj.2",
       2,
       "figmerg-cli: scene.obj.2: refused: its output scene.ocons.obj is scene.obj.1's output "
       "already\n",
       {{"scene.ocons.obj", kAll}},
       {}},
      {"an input that is another input's output",
       {{"fig.obj", kExport}, {"figcons.obj", kMine}},
       {},
       "-f fig.obj figcons.obj",
       0,
       "figmerg-cli: note: figcons.obj: left out: it is fig.obj's output\n",
       {{"figcons.obj", kAll}},
       {"figconscons.obj"}},
      {"the output named before its input",
       {{"fig.obj", kExport}, {"figcons.obj", kMine}},
       {},
       "-f figcons.obj fig.obj",
       0,
       "figmerg-cli: note: figcons.obj: left out: it is fig.obj's output\n",
       {{"figcons.obj", kAll}},
       {"figconscons.obj"}},
      {"a second run over a folder's .obj files",
       {{"fig.obj", kExport}, {"figcons.obj", kAll}, {"other.obj", kExport}},
       {},
       "-f *.obj",
       0,
       "figmerg-cli: note: figcons.obj: left out: it is fig.obj's output\n",
       {{"figcons.obj", kAll}, {"othercons.obj", kAll}},
       {"figconscons.obj"}},
      {"without --force the earlier output is kept as well",
       {{"fig.obj", kExport}, {"figcons.obj", kMine}},
       {},
       "fig.obj figcons.obj",
       2,
       "figmerg-cli: figcons.obj already exists; --force replaces it\n"
       "figmerg-cli: note: figcons.obj: left out: it is fig.obj's output\n",
       {{"figcons.obj", kMine}},
       {"figconscons.obj"}},
      {"one file spelled twice",
       {{"fig.obj", kExport}},
       {},
       "-f fig.obj ./fig.obj",
       2,
       "figmerg-cli: ./fig.obj: refused: it is the same file as fig.obj\n",
       {{"figcons.obj", kAll}},
       {}},
      {"a hard link to an input",
       {{"fig.obj", kExport}},
       {{"link.obj", "fig.obj"}},
       "-f fig.obj link.obj",
       2,
       "figmerg-cli: link.obj: refused: it is the same file as fig.obj\n",
       {{"figcons.obj", kAll}},
       {"linkcons.obj"}},
      {"a hard link to another input's output",
       {{"fig.obj", kExport}, {"figcons.obj", kMine}},
       {{"copy.obj", "figcons.obj"}},
       "-f fig.obj copy.obj",
       0,
       "figmerg-cli: note: copy.obj: left out: it is fig.obj's output\n",
       {{"figcons.obj", kAll}},
       {"copycons.obj"}},
      {"two inputs, each the other's output",
       {{"x.obj", kExport}, {"y.obj", kMine}},
       {{"ycons.obj", "x.obj"}, {"xcons.obj", "y.obj"}},
       "-f x.obj y.obj",
       2,
       "figmerg-cli: note: x.obj: left out: it is y.obj's output\n"
       "figmerg-cli: note: y.obj: left out: it is x.obj's output\n"
       "figmerg-cli: nothing written: each input is another input's output\n",
       {{"x.obj", kExport}, {"y.obj", kMine}},
       {}},
  };
  for (const auto& run : kRuns) {
    SCOPED_TRACE(run.what);
    TempFolder d;
    for (const auto& f : run.files) WriteAll(d / f.first, f.second);
    for (const auto& l : run.links)
      ASSERT_EQ(link((d / l.second).c_str(), (d / l.first).c_str()), 0);
    const Ran r = RunCli(d, run.args);
    EXPECT_EQ(r.exit, run.exit);
    // Notes and refusals come in the order of the inputs; reports go to standard output.
    EXPECT_EQ(r.err, run.err);
    for (const auto& f : run.after) EXPECT_EQ(ReadAll(d / f.first), f.second) << f.first;
    for (const string& name : run.absent) EXPECT_FALSE(Exists(d / name)) << name;
  }
}

// Without -o, an input that is a stream or a device has no folder to put an output in: /dev
// is not one.
TEST(cli_test, inputs_that_are_no_files_get_no_output_beside_them) {
  struct {
    const char* args;
    const char* stdinFrom;  // in the folder; empty: /dev/null
    int exit;
    string err;
  } const kRuns[] = {
      {"/dev/null", "", 2,
       "figmerg-cli: /dev/null: no output beside a pipe, device or descriptor: name one with "
       "-o\n"},
      {"/dev/stdin", "fig.obj", 2,
       "figmerg-cli: /dev/stdin: no output beside a pipe, device or descriptor: name one with "
       "-o\n"},
      {"/dev/fd/0", "fig.obj", 2,
       "figmerg-cli: /dev/fd/0: no output beside a pipe, device or descriptor: name one with "
       "-o\n"},
      {"-o out.obj /dev/stdin", "fig.obj", 0, ""},
  };
  for (const auto& run : kRuns) {
    SCOPED_TRACE(run.args);
    TempFolder d;
    WriteAll(d / "fig.obj", kExport);
    const Ran r = RunCli(d, run.args, *run.stdinFrom ? d / run.stdinFrom : "/dev/null");
    EXPECT_EQ(r.exit, run.exit);
    EXPECT_EQ(r.err, run.err);
    for (const char* beside : {"/dev/cons.obj", "/dev/scons.obj", "/dev/fd/cons.obj"}) {
      EXPECT_FALSE(Exists(beside)) << beside;
      unlink(beside);
    }
    if (run.exit == 0) {
      EXPECT_EQ(ReadAll(d / "out.obj"), kAll);
    }
  }
}

// Each message says what happened to the bytes and the streams.
TEST(cli_test, messages_say_what_happened) {
  struct {
    const char* args;
    const char* redirect;  // after the usual ones, so it wins
    int exit;
    string err;
  } const kRuns[] = {
      {"--human --objects props.obj", "", 1,
       "this file weren't exported by Poser, or it ain't a mesh file: props.obj (written to "
       "propscons.obj with 2 object lines added and 1 repeated group line left out)\n"},
      {"--human --objects plain.obj", "", 1,
       "this file weren't exported by Poser, or it ain't a mesh file: plain.obj (copied to "
       "plaincons.obj)\n"},
      {"-o - fig.obj", ">&-", 3, "figmerg-cli: can't write standard output: it is closed\n"},
      {"fig.obj -", ">&-", 3,
       "I have created this .OBJ mesh file: figcons.obj (2 groups rewritten, 2 figures)\n"
       "figmerg-cli: can't write standard output: it is closed\n"},
      {"-o out.obj -", "<&-", 3, "figmerg-cli: can't read standard input: it is closed\n"},
      // Standard input by another name, or as the part list, is just as closed.
      {"-o out.obj /dev/stdin", "<&-", 3, "figmerg-cli: can't read standard input: it is closed\n"},
      {"--list /dev/stdin", "<&-", 3, "figmerg-cli: can't read standard input: it is closed\n"},
      {"--list -", "<&-", 3, "figmerg-cli: can't read standard input: it is closed\n"},
      {"--parts /dev/stdin fig.obj", "<&-", 3,
       "figmerg-cli: can't read standard input: it is closed\n"},
      {"--parts - fig.obj", "<&-", 3, "figmerg-cli: can't read standard input: it is closed\n"},
  };
  for (const auto& run : kRuns) {
    SCOPED_TRACE(string(run.args) + " " + run.redirect);
    TempFolder d;
    WriteAll(d / "fig.obj", kExport);
    WriteAll(d / "plain.obj", kNoGroups);
    WriteAll(d / "props.obj", "g Box_1:1\nf 1\ng Box_1:1\nf 1\ng Ball\nf 1\n");
    const Ran r = RunCli(d, run.args, "/dev/null", "",
                         *run.redirect ? "> '" + d.path + ".out' " + run.redirect : "");
    EXPECT_EQ(r.exit, run.exit);
    EXPECT_EQ(r.err, run.err);
    EXPECT_FALSE(Exists(d / "out.obj"));
    if (string(run.redirect) == "<&-") {
      EXPECT_EQ(List(d.path), (std::vector<string>{"fig.obj", "plain.obj", "props.obj"}));
    }
  }
  // Another file is never taken for the closed stream: /dev/null stays a place to write to.
  TempFolder d;
  WriteAll(d / "fig.obj", kExport);
  const Ran r = RunCli(d, "-o /dev/null fig.obj", "/dev/null", "", "> /dev/null >&-");
  EXPECT_EQ(r.err, "figmerg-cli: can't write standard output: Bad file descriptor\n")
      << "the output went to /dev/null; only its report could not be told";
}

TEST(cli_test, symlinked_output_is_followed) {
  TempFolder d;
  WriteAll(d / "fig.obj", kExport);
  mkdir((d / "real").c_str(), 0755);
  WriteAll(d / "real/target.obj", "old");
  ASSERT_EQ(symlink("real/target.obj", (d / "link.obj").c_str()), 0);
  const Ran r = RunCli(d, "--force -o link.obj fig.obj");
  EXPECT_EQ(r.exit, 0);
  struct stat st;
  ASSERT_EQ(lstat((d / "link.obj").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
  EXPECT_EQ(ReadAll(d / "real/target.obj"), kAll);
  EXPECT_EQ(List(d / "real"), std::vector<string>{"target.obj"});
}

TEST(cli_test, devices_are_written_directly) {
  TempFolder d;
  WriteAll(d / "fig.obj", kExport);
  const Ran r = RunCli(d, "-o /dev/null fig.obj");
  EXPECT_EQ(r.exit, 0);
  EXPECT_EQ(r.out,
            "I have created this .OBJ mesh file: /dev/null (2 groups rewritten, 2 figures)\n");
}

// A name that stands for a descriptor the tool already has is written through it, as "-o -" is:
// at its position or, when it appends, at its end; never replaced, never truncated.
TEST(cli_test, output_named_by_an_open_descriptor_is_written_through_it) {
  const string cli = CliCommand() + " ";
  struct {
    const char* what;
    string command;
    const char* file;
    string bytes;
  } const kOutputs[] = {
      {"/dev/stdout appending to a file",
       "echo precious > log.txt && " + cli + "-f -o /dev/stdout fig.obj >> log.txt", "log.txt",
       "precious\n" + kAll},
      {"/dev/stdout without --force",
       "echo precious > log.txt && " + cli + "-o /dev/stdout fig.obj >> log.txt", "log.txt",
       "precious\n" + kAll},
      {"/dev/stdout after what the shell wrote",
       "{ echo precious && " + cli + "-f -o /dev/stdout fig.obj; } > log.txt", "log.txt",
       "precious\n" + kAll},
      {"/dev/stdout into a pipe", cli + "-o /dev/stdout fig.obj | cat > piped.obj", "piped.obj",
       kAll},
      {"/proc/self/fd/1 into a pipe", cli + "-o /proc/self/fd/1 fig.obj | cat > piped.obj",
       "piped.obj", kAll},
      {"/dev/fd/3 appending to a file",
       "echo precious > log.txt && " + cli + "-o /dev/fd/3 fig.obj 3>> log.txt > /dev/null",
       "log.txt", "precious\n" + kAll},
  };
  for (const auto& o : kOutputs) {
    SCOPED_TRACE(o.what);
    // Systems without /proc (macOS) have /dev/fd alone.
    if (std::strncmp(o.what, "/proc/", 6) == 0 && access("/proc/self/fd", F_OK) != 0) continue;
    TempFolder d;
    WriteAll(d / "fig.obj", kExport);
    const string command = "cd '" + d.path + "' && { " + o.command + "; } 2> '" + d.path + ".err'";
    EXPECT_EQ(std::system(command.c_str()), 0) << ReadAll(d.path + ".err");
    unlink((d.path + ".err").c_str());
    EXPECT_EQ(ReadAll(d / o.file), o.bytes);
    EXPECT_EQ(List(d.path), (std::vector<string>{"fig.obj", o.file}));
  }
}

#if defined(__linux__)
// An output written in place that is the input itself would be read back as it is written: the
// run is refused before a byte is read, whichever way the two meet (/proc/self/fd among them).
TEST(cli_test, input_that_is_its_own_output_through_a_descriptor_is_refused) {
  const string cli = CliCommand() + " ";
  const char* const kCommands[] = {
      "-o /proc/self/fd/0 - 0<>fig.obj",
      "-o - fig.obj >> fig.obj",
      "-o /dev/stdout fig.obj >> fig.obj",
      "-f -o /dev/fd/3 fig.obj 3>> fig.obj",
      "- < fig.obj >> fig.obj",
  };
  for (const char* command : kCommands) {
    SCOPED_TRACE(command);
    TempFolder d;
    WriteAll(d / "fig.obj", kExport);
    const string run = "cd '" + d.path + "' && " + cli + command + " 2> '" + d.path + ".err'";
    const int status = std::system(run.c_str());
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 2);
    const string err = ReadAll(d.path + ".err");
    unlink((d.path + ".err").c_str());
    EXPECT_NE(err.find(": input file is output file\n"), string::npos) << err;
    EXPECT_EQ(ReadAll(d / "fig.obj"), kExport) << "nothing written";
    EXPECT_EQ(List(d.path), std::vector<string>{"fig.obj"});
  }
  // The same descriptor names into another file are written as before.
  TempFolder d;
  WriteAll(d / "fig.obj", kExport);
  const Ran r = RunCli(d, "-o - -", d / "fig.obj");
  EXPECT_EQ(r.exit, 0);
  EXPECT_EQ(r.out, kAll);
}
#endif  // __linux__

// Reading stops at an end-of-file mark (SUB), as the text convention has it; bytes after it are
// not copied, and the user is told so, with the exit code of the run as it was.
TEST(cli_test, bytes_after_an_end_of_file_mark_are_noted) {
  const string kMarked =
      "g hip:1\r\n\x1a"
      "f 1 2 3\r\n";
  const auto note = [](const string& in, int at, const string& count,
                       const string& done = "copied") {
    return "figmerg-cli: note: " + in + " has an end-of-file mark (0x1A) at byte " +
           std::to_string(at) + ": " + count + " after it " +
           (count == "the 1 byte" ? "was" : "were") + " not " + done + "\n";
  };
  struct {
    const char* what;
    string input;
    const char* args;  // {out} stands for the output's path
    bool piped;
    int exit;
    string err;
  } const kRuns[] = {
      {"a file", kMarked, "-o {out} fig.obj", false, 0, note("fig.obj", 9, "the 9 bytes")},
      {"one byte after", "g hip:1\r\n\x1a\n", "-o {out} fig.obj", false, 0,
       note("fig.obj", 9, "the 1 byte")},
      {"a pipe", kMarked, "-o {out} -", true, 0, note("standard input", 9, "the bytes")},
      {"nothing rewritten",
       "v 1\r\n\x1a"
       "g hip:1\r\n",
       "-o {out} fig.obj", false, 1,
       "this file weren't exported by Poser, or it ain't a mesh file: fig.obj (copied to {out})\n" +
           note("fig.obj", 5, "the 9 bytes")},
      {"the mark ends the file", "g hip:1\r\n\x1a", "-o {out} fig.obj", false, 0, ""},
      {"listing", kMarked, "--list fig.obj", false, 0, note("fig.obj", 9, "the 9 bytes", "read")},
  };
  for (const auto& run : kRuns) {
    SCOPED_TRACE(run.what);
    TempFolder d;
    WriteAll(d / "fig.obj", run.input);
    const auto withOut = [&](string text) {
      for (size_t at; (at = text.find("{out}")) != string::npos;)
        text.replace(at, 5, d / "out.obj");
      return text;
    };
    // A named pipe with a writer in the background: an input whose size nobody knows.
    if (run.piped) mkfifo((d / "in.fifo").c_str(), 0600);
    const Ran r = run.piped ? RunCli(d, withOut(run.args), d / "in.fifo", "cat fig.obj > in.fifo &")
                            : RunCli(d, withOut(run.args));
    EXPECT_EQ(r.exit, run.exit);
    EXPECT_EQ(r.err, withOut(run.err));
    if (string(run.args).find("--list") == string::npos) {
      EXPECT_EQ(ReadAll(d / "out.obj").find('f'), string::npos) << "nothing after the mark";
    } else {
      EXPECT_EQ(r.out, "fig.obj: 1 figure, 1 part group\n  figure 1: 1 group, 1 human part\n");
    }
  }
}

// Sizes and positions past 2 and 4 GiB, which a 32-bit build must reach too: a file that large
// opens, and what follows its end-of-file mark is counted from its size, without reading it (a
// sparse file, so it takes no room on the disk).
TEST(cli_test, input_past_4_gib_is_measured) {
  constexpr long long kSize = (5LL << 30) + 3;
  const string head = "g hip:1\r\n\x1a";
  TempFolder d;
  WriteAll(d / "big.obj", head);
  if (truncate((d / "big.obj").c_str(), kSize) != 0) {
    GTEST_SKIP() << "this file system takes no sparse file of " << kSize << " bytes";
  }
  const string after = "the " + std::to_string(kSize - static_cast<long long>(head.size())) +
                       " bytes after it were not ";
  const string note = "figmerg-cli: note: big.obj has an end-of-file mark (0x1A) at byte 9: ";
  const Ran run = RunCli(d, "-o out.obj big.obj");
  EXPECT_EQ(run.exit, 0);
  EXPECT_EQ(run.err, note + after + "copied\n");
  EXPECT_EQ(ReadAll(d / "out.obj"), "g Figure_1\r\n\r\n");
  const Ran list = RunCli(d, "--list big.obj");
  EXPECT_EQ(list.exit, 0);
  EXPECT_EQ(list.err, note + after + "read\n");
  EXPECT_EQ(list.out, "big.obj: 1 figure, 1 part group\n  figure 1: 1 group, 1 human part\n");
}
// Linux only: the tests below watch the run's open files in /proc, and a killed run leaves no
// temporary file only where the new file has no name (O_TMPFILE).
#if defined(__linux__)

// Starts the tool in folder with args, standard input and output on /dev/null and standard
// error into folder.err; returns its process id.
pid_t StartCli(const TempFolder& d, std::vector<string> args) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const int null = open("/dev/null", O_RDWR);
  const int err = open((d.path + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (chdir(d.path.c_str()) != 0 || null < 0 || err < 0) _exit(127);
  dup2(null, STDIN_FILENO);
  dup2(null, STDOUT_FILENO);
  dup2(err, STDERR_FILENO);
  std::vector<char*> argv{const_cast<char*>("figmerg-cli")};
  for (string& a : args) argv.push_back(&a[0]);
  ExecCli(argv);
  _exit(127);
}

// Whether the process has opened a file in folder other than a pipe there: its output.
bool WaitForOutputOpen(pid_t pid, const TempFolder& d) {
  const string fds = "/proc/" + std::to_string(pid) + "/fd";
  for (int wait = 0; wait < 1000; ++wait) {
    for (const string& fd : List(fds)) {
      char link[PATH_MAX];
      const ssize_t n = readlink((fds + "/" + fd).c_str(), link, sizeof link);
      const string target = n > 0 ? string(link, static_cast<size_t>(n)) : string();
      if (target.rfind(d.path + "/", 0) == 0 && target.find(".fifo") == string::npos) return true;
    }
    usleep(10 * 1000);
  }
  return false;
}

// A run is under way while its input, a named pipe, is open and has given only part of a file.
struct RunOnPipe {
  explicit RunOnPipe(const TempFolder& d, std::vector<string> args) {
    mkfifo((d / "in.fifo").c_str(), 0600);
    args.push_back("in.fifo");
    pid = StartCli(d, args);
    // Open for reading too, so that the open waits for nobody; the tool is the only reader.
    feed = open((d / "in.fifo").c_str(), O_RDWR);
    for (int i = 0; i < 100; ++i)
      EXPECT_EQ(write(feed, kExport.data(), kExport.size()), static_cast<ssize_t>(kExport.size()));
  }
  // Ends the input and returns the tool's status.
  int End() {
    close(feed);
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
  }
  pid_t pid;
  int feed;
};

TEST(cli_test, an_interrupted_run_leaves_the_old_output_and_nothing_else) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
    SCOPED_TRACE(strsignal(sig));
    TempFolder d;
    WriteAll(d / "out.obj", "precious");
    RunOnPipe run(d, {"--force", "-o", "out.obj"});
    ASSERT_TRUE(WaitForOutputOpen(run.pid, d));
    kill(run.pid, sig);
    const int status = run.End();
    // Ended by the signal, as a shell sees it: exit status 128 + the signal's number.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_EQ(List(d.path), (std::vector<string>{"in.fifo", "out.obj"}));
    EXPECT_EQ(ReadAll(d / "out.obj"), "precious");
    unlink((d.path + ".err").c_str());
  }
}

// Without --force, no look before the run decides: a file that appears at the output while the
// input is read is kept, and the new output never replaces it.
TEST(cli_test, an_output_that_appears_during_the_run_is_kept_without_force) {
  TempFolder d;
  RunOnPipe run(d, {"-o", "out.obj"});
  ASSERT_TRUE(WaitForOutputOpen(run.pid, d));
  WriteAll(d / "out.obj", "precious");
  const int status = run.End();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
  EXPECT_EQ(ReadAll(d.path + ".err"), "figmerg-cli: out.obj already exists; --force replaces it\n");
  unlink((d.path + ".err").c_str());
  EXPECT_EQ(List(d.path), (std::vector<string>{"in.fifo", "out.obj"}));
  EXPECT_EQ(ReadAll(d / "out.obj"), "precious");
}

#endif  // __linux__

// Any name the file system takes can be written, also when there is no room left in it for a
// temporary name built from the target's.
TEST(cli_test, names_up_to_the_file_system_limit_are_written) {
  for (size_t length : {241, 250, 255}) {
    SCOPED_TRACE(length);
    TempFolder d;
    const string input = string(length - 8, 'n') + ".obj";
    const string output = string(length - 8, 'n') + "cons.obj";
    WriteAll(d / input, kExport);
    Ran r = RunCli(d, input);
    EXPECT_EQ(r.exit, 0) << r.err;
    r = RunCli(d, "-f " + input);
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(ReadAll(d / output), kAll);
    EXPECT_EQ(List(d.path), (std::vector<string>{input, output}));
  }
}

TEST(cli_test, failures_name_the_file_and_the_reason) {
  struct {
    const char* what;
    const char* args;
    int exit;
    const char* err;
  } const kFailures[] = {
      {"missing input", "missing.obj", 3,
       "figmerg-cli: can't read missing.obj: No such file or directory\n"},
      {"folder as input", "folder.obj", 3, "figmerg-cli: can't read folder.obj: Is a directory\n"},
      {"missing output folder", "-o nowhere/out.obj fig.obj", 3,
       "figmerg-cli: can't write nowhere/out.obj: No such file or directory\n"},
      {"folder as output", "--force -o folder.obj fig.obj", 3,
       "figmerg-cli: can't write folder.obj: Is a directory\n"},
  };
  for (const auto& f : kFailures) {
    SCOPED_TRACE(f.what);
    TempFolder d;
    WriteAll(d / "fig.obj", kExport);
    mkdir((d / "folder.obj").c_str(), 0755);
    const Ran r = RunCli(d, f.args);
    EXPECT_EQ(r.exit, f.exit);
    EXPECT_EQ(r.err, f.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(List(d.path), (std::vector<string>{"fig.obj", "folder.obj"})) << "nothing created";
    EXPECT_EQ(List(d / "folder.obj"), std::vector<string>{});
  }
}

#if defined(__linux__)
// Linux only: a small tmpfs makes the full disk.
TEST(cli_test, full_disk_leaves_the_old_output) {
  TempFolder d;
  const string disk = d / "disk";
  mkdir(disk.c_str(), 0755);
  if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "mounting a small tmpfs needs root";
  }
  string big;
  while (big.size() < 200 * 1024) big += kExport;
  WriteAll(d / "fig.obj", big);
  WriteAll(disk + "/out.obj", "the earlier output");
  const Ran r = RunCli(d, "--force -o disk/out.obj fig.obj");
  EXPECT_EQ(r.exit, 3);
  EXPECT_EQ(r.err, "figmerg-cli: can't write disk/out.obj: No space left on device\n");
  EXPECT_EQ(ReadAll(disk + "/out.obj"), "the earlier output");
  EXPECT_EQ(List(disk), std::vector<string>{"out.obj"}) << "no temporary file is left";
  umount(disk.c_str());
}
#endif  // __linux__

TEST(cli_test, reports_stay_out_of_data_on_standard_output) {
  const string kFileReport =
      "I have created this .OBJ mesh file: acons.obj (2 groups rewritten, 2 figures)\n";
  const string kStreamReport =
      "I have created this .OBJ mesh file: standard output (2 groups rewritten, 2 figures)\n";
  struct {
    const char* what;
    const char* args;
    const char* stdoutTo;  // empty: a file read back into Ran::out
    string err;
  } const kRuns[] = {
      {"a file, then standard input", "a.obj -", "", kFileReport + kStreamReport},
      {"standard input, then a file", "- a.obj", "", kStreamReport + kFileReport},
      {"into a pipe", "a.obj -", "| cat > side.out", kFileReport + kStreamReport},
      {"-o naming the file standard output is", "--force -o side.out a.obj", "> side.out",
       "I have created this .OBJ mesh file: side.out (2 groups rewritten, 2 figures)\n"},
      {"-o -", "-o - a.obj", "",
       "I have created this .OBJ mesh file: standard output (2 groups rewritten, 2 figures)\n"},
      {"-o naming standard output", "--force -o /dev/stdout a.obj", "",
       "I have created this .OBJ mesh file: /dev/stdout (2 groups rewritten, 2 figures)\n"},
  };
  for (const auto& run : kRuns) {
    SCOPED_TRACE(run.what);
    TempFolder d;
    WriteAll(d / "a.obj", kExport);
    const Ran r = RunCli(d, run.args, d / "a.obj", "", run.stdoutTo);
    EXPECT_EQ(r.exit, 0);
    const string out = *run.stdoutTo == '\0' ? r.out : ReadAll(d / "side.out");
    unlink((d / "side.out").c_str());
    EXPECT_EQ(out, kAll) << "nothing but the data";
    EXPECT_EQ(r.err, run.err);
  }
}

TEST(cli_test, standard_output_that_cannot_be_written_is_a_failure) {
  const string kFull = "figmerg-cli: can't write standard output: No space left on device\n";
  const string kClosed = "figmerg-cli: can't write standard output: Bad file descriptor\n";
  struct {
    const char* args;
    const char* stdoutTo;
    int exit;
    string err;
  } const kRuns[] = {
      {"--list fig.obj", "> /dev/full", 3, kFull},
      {"fig.obj", "> /dev/full", 3, kFull},
      {"--help", "> /dev/full", 3, kFull},
      {"-o - fig.obj", "> /dev/full", 3, kFull},
      {"--list fig.obj", ">&-", 3, kClosed},
      {"-o out.obj fig.obj", ">&-", 3, kClosed},
      {"plain.obj", ">&-", 1,
       "this file weren't exported by Poser, or it ain't a mesh file: plain.obj (copied to "
       "plaincons.obj)\n"},
  };
  for (const auto& run : kRuns) {
    SCOPED_TRACE(string(run.args) + " " + run.stdoutTo);
    TempFolder d;
    WriteAll(d / "fig.obj", kExport);
    WriteAll(d / "plain.obj", kNoGroups);
    const Ran r = RunCli(d, run.args, "/dev/null", "", run.stdoutTo);
    EXPECT_EQ(r.exit, run.exit);
    EXPECT_EQ(r.err, run.err);
  }
}

// A reader that stops early (head) leaves the rest of the listing or the data unread: as for cat
// and grep, nothing to complain about; a cut output still does not exit 0.
TEST(cli_test, a_reader_that_stops_early_is_no_failure_to_tell) {
  string big;
  for (int figure = 1; figure <= 20000; ++figure)
    big += "g hip:" + std::to_string(figure) + "\nf 1\n";
  struct {
    const char* args;
    int exit;
  } const kRuns[] = {{"--list big.obj", 0}, {"-o - big.obj", 3}};
  for (const auto& run : kRuns) {
    SCOPED_TRACE(run.args);
    TempFolder d;
    WriteAll(d / "big.obj", big);
    // Far more than a pipe holds, so that writes go on after the reader has gone.
    ASSERT_EQ(mkfifo((d / "reader").c_str(), 0600), 0);
    ASSERT_EQ(std::system(("head -c 1 < '" + (d / "reader") + "' > /dev/null &").c_str()), 0);
    const Ran r = RunCli(d, run.args, "/dev/null", "", "> reader");
    EXPECT_EQ(r.exit, run.exit);
    EXPECT_EQ(r.err, "");
  }
}

// The first line of text, with its line end.
string FirstLine(const string& text) {
  return text.substr(0, text.find('\n') + 1);
}

TEST(cli_test, text_from_files_and_paths_is_shown_escaped) {
  struct {
    const char* what;
    std::vector<std::pair<string, string>> files;
    string args;
    int exit;
    string out;
    string err;  // its first line
  } const kRuns[] = {
      {"--list names",
       {{"fig.obj", "g \x1b[2J\x1b]0;owned\x07:1\x7f\ng hip:\x1b[1m\n"}},
       "--list fig.obj",
       0,
       "fig.obj: 2 figures, 2 part groups\n"
       "  figure 1\\x7f: 1 group, 0 human parts\n"
       "    prop \\x1b[2J\\x1b]0;owned\\x07\n"
       "  figure \\x1b[1m: 1 group, 1 human part\n",
       ""},
      {"--list NUL, C1 controls, and a backslash as it is",
       {{"fig.obj", string("g a") + '\0' + "b\\:\xc2\x9b\xc3\xa9\n"}},
       "--list fig.obj",
       0,
       "fig.obj: 1 figure, 1 part group\n"
       "  figure \\xc2\\x9b\xc3\xa9: 1 group, 0 human parts\n"
       "    prop a\\x00b\\\n",
       ""},
      {"a name in the listing's title",
       {{"\x1b[31m.obj", kExport}},
       "--list '\x1b[31m.obj'",
       0,
       "\\x1b[31m.obj: 2 figures, 2 part groups\n"
       "  figure 1: 1 group, 1 human part\n"
       "  figure 2: 1 group, 0 human parts\n"
       "    prop Box_1\n",
       ""},
      {"a name in a report",
       {{"\x1b[31m.obj", kExport}},
       "'\x1b[31m.obj'",
       0,
       "I have created this .OBJ mesh file: \\x1b[31mcons.obj (2 groups rewritten, 2 figures)\n",
       ""},
      {"a name in an error",
       {},
       "'\x1b[2Jgone.obj'",
       3,
       "",
       "figmerg-cli: can't read \\x1b[2Jgone.obj: No such file or directory\n"},
      {"a name in the refusal",
       {{"\x07.obj", kExport},
        {"\x07"
         "cons.obj",
         "old"}},
       "'\x07.obj'",
       2,
       "",
       "figmerg-cli: \\x07cons.obj already exists; --force replaces it\n"},
      {"a name in the note on a plain file",
       {{"\x1b.obj", kNoGroups}},
       "--list '\x1b.obj'",
       1,
       "\\x1b.obj: 0 figures, 0 part groups\n",
       "this file weren't exported by Poser, or it ain't a mesh file: \\x1b.obj\n"},
      {"an unknown option", {}, "'--\x1b[2J'", 2, "", "figmerg-cli: unknown option --\\x1b[2J\n"},
  };
  for (const auto& run : kRuns) {
    SCOPED_TRACE(run.what);
    TempFolder d;
    for (const auto& file : run.files) WriteAll(d / file.first, file.second);
    const Ran r = RunCli(d, run.args);
    EXPECT_EQ(r.exit, run.exit);
    EXPECT_EQ(r.out, run.out);
    EXPECT_EQ(FirstLine(r.err), run.err);
  }
}

TEST(cli_test, scratch_failure_names_the_scratch_folder) {
  const string big = "g " + string(500 * 1024, 'n') + ":1\r\n";
  struct {
    const char* env;
    const char* err;
  } const kRuns[] = {
      {"TMPDIR=/nonexistent",
       "figmerg-cli: can't use a scratch file in /nonexistent: No such file or directory\n"},
      {"TMPDIR=big.obj", "figmerg-cli: can't use a scratch file in big.obj: Not a directory\n"},
  };
  for (const auto& run : kRuns) {
    SCOPED_TRACE(run.env);
    TempFolder d;
    WriteAll(d / "big.obj", big);
    Ran r = RunCli(d, "big.obj", "/dev/null", run.env);
    EXPECT_EQ(r.exit, 3);
    EXPECT_EQ(r.err, run.err);
    EXPECT_EQ(List(d.path), std::vector<string>{"big.obj"}) << "no output, whole or part";
    WriteAll(d / "bigcons.obj", "the earlier output");
    r = RunCli(d, "--force big.obj", "/dev/null", run.env);
    EXPECT_EQ(r.err, run.err);
    EXPECT_EQ(ReadAll(d / "bigcons.obj"), "the earlier output");
  }
}

// count distinct figures, one group line each.
string DistinctFigures(size_t count, const string& part = "p") {
  string s;
  for (size_t i = 0; i < count; ++i) s += "g " + part + ":" + std::to_string(i) + "\n";
  return s;
}

TEST(cli_test, counts_and_lists_stop_at_their_bounds_and_say_so) {
  TempFolder d;
  const size_t counted = static_cast<size_t>(kCountedFigures);
  WriteAll(d / "counted.obj", DistinctFigures(counted));
  WriteAll(d / "more.obj", DistinctFigures(counted + 1));
  Ran r = RunCli(d, "counted.obj more.obj");
  EXPECT_EQ(r.out, "I have created this .OBJ mesh file: countedcons.obj (" +
                       std::to_string(counted) + " groups rewritten, " + std::to_string(counted) +
                       " figures)\n"
                       "I have created this .OBJ mesh file: morecons.obj (" +
                       std::to_string(counted + 1) + " groups rewritten, more than " +
                       std::to_string(counted) + " figures)\n");

  WriteAll(d / "figures.obj", DistinctFigures(kListedFigures + 2, "hip"));
  r = RunCli(d, "--list figures.obj");
  EXPECT_EQ(r.exit, 0);
  EXPECT_EQ(FirstLine(r.out), "figures.obj: more than " + std::to_string(kListedFigures) +
                                  " figures, " + std::to_string(kListedFigures + 2) +
                                  " part groups\n");
  EXPECT_NE(r.out.find("  figure " + std::to_string(kListedFigures - 1) + ": 1 group"),
            string::npos);
  EXPECT_EQ(r.out.find("  figure " + std::to_string(kListedFigures) + ":"), string::npos);
  EXPECT_EQ(r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1),
            "  (2 part groups of further figures not listed)\n");

  string props;
  for (size_t i = 0; i < kListedProps + 3; ++i) props += "g prop" + std::to_string(i) + ":1\n";
  WriteAll(d / "props.obj", props + props);
  r = RunCli(d, "--list props.obj");
  EXPECT_EQ(FirstLine(r.out),
            "props.obj: 1 figure, " + std::to_string(2 * (kListedProps + 3)) + " part groups\n");
  EXPECT_NE(r.out.find("    prop prop" + std::to_string(kListedProps - 1) + "\n"), string::npos);
  EXPECT_EQ(r.out.find("    prop prop" + std::to_string(kListedProps) + "\n"), string::npos);
  EXPECT_EQ(r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1),
            "    (6 groups of further props not listed)\n");
}

TEST(cli_test, list_shows_figures_and_props) {
  TempFolder d;
  WriteAll(d / "fig.obj", kExport + "g chest:1\r\ng Box_2:1\r\ng Box_1:2\n");
  const Ran r = RunCli(d, "--list fig.obj");
  EXPECT_EQ(r.exit, 0);
  EXPECT_EQ(r.out,
            "fig.obj: 2 figures, 5 part groups\n"
            "  figure 1: 3 groups, 2 human parts\n"
            "    prop Box_2\n"
            "  figure 2: 2 groups, 0 human parts\n"
            "    prop Box_1\n");
  EXPECT_EQ(List(d.path), std::vector<string>{"fig.obj"});
  WriteAll(d / "plain.obj", kNoGroups);
  const Ran none = RunCli(d, "--list plain.obj");
  EXPECT_EQ(none.exit, 1);
  EXPECT_EQ(none.err, "this file weren't exported by Poser, or it ain't a mesh file: plain.obj\n");
}

TEST(cli_test, part_list_and_object_lines) {
  TempFolder d;
  WriteAll(d / "old.obj", "g rButtock:1\r\nf 1\r\ng hip:1\r\ng Box_1:1\r\nf 2\r\n");
  WriteAll(d / "old.txt", "# an older rig\r\nrButtock\r\n  HIP \r\n");
  Ran r = RunCli(d, "--human --parts old.txt --objects -o - old.obj");
  EXPECT_EQ(r.exit, 0) << "--parts is human-parts mode; --human says it again";
  EXPECT_EQ(r.out, "o Figure_1\r\ng Figure_1\r\n\r\nf 1\r\no Box_1:1\r\ng Box_1:1\r\nf 2\r\n");
  // A list saved as UTF-8 with a mark in front, and a list read from standard input.
  WriteAll(d / "marked.txt", "\xEF\xBB\xBFrButtock\r\nhip\r\n");
  EXPECT_EQ(RunCli(d, "--parts marked.txt --objects -o - old.obj").out, r.out);
  EXPECT_EQ(RunCli(d, "--parts - --objects -o - old.obj", d / "marked.txt").out, r.out);
  r = RunCli(d, "--parts old.txt --list old.obj");
  EXPECT_EQ(r.exit, 0);
  EXPECT_EQ(r.out,
            "old.obj: 1 figure, 3 part groups\n"
            "  figure 1: 3 groups, 2 human parts\n"
            "    prop Box_1\n");

  // The shipped list is the built-in table.
  const string sample = FIGMERG_SOURCE_DIR "/examples/two_figures.obj";
  const string classic = FIGMERG_SOURCE_DIR "/examples/parts-classic.txt";
  const Ran human = RunCli(d, "--human --objects -o - '" + sample + "'");
  const Ran listed = RunCli(d, "--parts '" + classic + "' --objects -o - '" + sample + "'");
  EXPECT_EQ(listed.exit, 0);
  EXPECT_EQ(listed.out, human.out);
  EXPECT_EQ(RunCli(d, "--parts '" + classic + "' --list '" + sample + "'").out,
            RunCli(d, "--list '" + sample + "'").out);
}

TEST(cli_test, part_list_refusals_name_the_problem) {
  struct {
    const char* what;
    const char* args;
    int exit;
    const char* err;  // the start of standard error
  } const kRefusals[] = {
      {"missing list", "--parts nowhere.txt fig.obj", 3,
       "figmerg-cli: can't read nowhere.txt: No such file or directory\n"},
      {"folder as list", "--parts folder fig.obj", 3, "figmerg-cli: can't read folder: "},
      {"empty list", "--parts empty.txt fig.obj", 2,
       "figmerg-cli: empty.txt holds no part names\n"},
      {"comments only", "--parts comments.txt fig.obj", 2,
       "figmerg-cli: comments.txt holds no part names\n"},
      {"not a part list", "--parts fig.obj fig.obj", 2,
       "figmerg-cli: fig.obj is over 1024 KiB: not a part list\n"},
      {"name too long", "--parts long.txt fig.obj", 2,
       "figmerg-cli: long.txt line 2: a part name longer than 128 bytes\n"},
      {"with --all", "--all --parts parts.txt fig.obj", 2,
       "figmerg-cli: --parts chooses human parts: it takes no --all\nusage: figmerg-cli"},
      {"no file name", "fig.obj --parts", 2, "figmerg-cli: --parts needs a file name\nusage: "},
      {"twice", "--parts parts.txt --parts parts.txt fig.obj", 2,
       "figmerg-cli: only one --parts, please\nusage: "},
      {"--objects with --list", "--objects --list fig.obj", 2,
       "figmerg-cli: --list writes nothing: it takes no -o, --force, --all, --human or "
       "--objects\n"},
      {"UTF-16 list", "--parts utf16le.txt fig.obj", 2,
       "figmerg-cli: utf16le.txt line 1: not UTF-8 or ASCII text: a part list must be\n"},
      {"big-endian UTF-16 list", "--parts utf16be.txt fig.obj", 2,
       "figmerg-cli: utf16be.txt line 1: not UTF-8 or ASCII text: a part list must be\n"},
      {"NUL byte", "--parts nul.txt fig.obj", 2,
       "figmerg-cli: nul.txt line 2: not UTF-8 or ASCII text: a part list must be\n"},
      {"name with a colon", "--parts colon.txt fig.obj", 2,
       "figmerg-cli: colon.txt line 2: a part name can't hold a colon\n"},
      {"name with a tab", "--parts tab.txt fig.obj", 2,
       "figmerg-cli: tab.txt line 1: a part name can't hold a tab\n"},
      {"comment after a name", "--parts comment.txt fig.obj", 2,
       "figmerg-cli: comment.txt line 3: a comment needs a line of its own\n"},
      {"list and mesh from standard input", "--parts - -", 2,
       "figmerg-cli: the part list and the mesh can't both come from standard input\n"},
      {"list as /dev/stdin and mesh from standard input", "--parts /dev/stdin -", 2,
       "figmerg-cli: the part list and the mesh can't both come from standard input\n"},
  };
  const std::vector<std::pair<string, string>> kLists = {
      {"comments.txt", "# nothing yet\r\n\r\n   \r\n"},
      {"empty.txt", ""},
      {"long.txt", "hip\n" + string(129, 'x') + "\n"},
      {"parts.txt", "hip\n"},
      {"utf16le.txt", string("\xFF\xFEh\0i\0p\0\n\0", 10)},
      {"utf16be.txt", string("\xFE\xFF\0h\0i\0p\0\n", 10)},
      {"nul.txt", string("hip\nche\0st\n", 11)},
      {"colon.txt", "hip\nchest:1\n"},
      {"tab.txt", "hip\tchest\n"},
      {"comment.txt", "# legs\nhip\nlThigh # left\n"},
  };
  std::vector<string> kNames{"fig.obj", "folder"};
  for (const auto& list : kLists) kNames.push_back(list.first);
  std::sort(kNames.begin(), kNames.end());
  for (const auto& f : kRefusals) {
    SCOPED_TRACE(f.what);
    TempFolder d;
    string big;
    while (big.size() <= 1024 * 1024) big += kExport;
    WriteAll(d / "fig.obj", big);
    for (const auto& list : kLists) WriteAll(d / list.first, list.second);
    mkdir((d / "folder").c_str(), 0755);
    const Ran r = RunCli(d, f.args, d / "fig.obj");
    EXPECT_EQ(r.exit, f.exit);
    EXPECT_EQ(r.err.rfind(f.err, 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(List(d.path), kNames) << "nothing written";
  }
}

}  // namespace

namespace {

// The progress line appears for a large input only when standard error is a terminal; `script`
// gives the tool one.
TEST(cli_test, progress_only_for_large_input_at_a_terminal) {
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1)";
  TempFolder d;
  string big;
  while (big.size() < 65 * 1024 * 1024) big += kExport;
  WriteAll(d / "big.obj", big);
  WriteAll(d / "small.obj", kExport);
  const auto atTerminal = [&](const string& input) {
    const string command = "cd '" + d.path + "' && script -qec \"" + CliCommand() + " --force " +
                           input + " 2>&1 >/dev/null\" /dev/null > '" + d.path + ".tty'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    const string shown = ReadAll(d.path + ".tty");
    unlink((d.path + ".tty").c_str());
    return shown;
  };
  EXPECT_NE(atTerminal("big.obj").find("figmerg-cli: big.obj 100%"), string::npos);
  EXPECT_EQ(atTerminal("small.obj").find('%'), string::npos);
  const Ran piped = RunCli(d, "--force big.obj");
  EXPECT_EQ(piped.err.find('%'), string::npos) << "no progress into a pipe or a file";
}

}  // namespace
