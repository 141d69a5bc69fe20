// One input through the job into its output, with the checks and reports of figmerg-cli.
#include "cli/consolidate_path.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "cli/closed_streams.h"
#include "cli/exit_codes.h"
#include "cli/note_end_mark.h"
#include "cli/progress.h"
#include "cli/report.h"
#include "consolidate/batch.h"
#include "consolidate/job.h"
#include "consolidate/messages.h"
#include "platform/console.h"
#include "platform/file_io.h"
#include "platform/path_identity.h"

namespace {

constexpr char kStdinName[] = "standard input";
constexpr char kStdoutName[] = "standard output";

int Fail(int code, const char* what, const std::string& name, const std::string& why) {
  Say(stderr, "figmerg-cli: can't %s %s: %s\n", what, Shown(name).c_str(), why.c_str());
  return code;
}

// The job's failure in figmerg-cli's words, and its exit code.
int Failed(const JobResult& r, const std::string& inName, const std::string& out,
           const std::string& outName) {
  switch (r.failed) {
    case JobFailure::Input:
      return Fail(kExitIoFailure, "read", inName, r.why);
    case JobFailure::Exists:
      Say(stderr, "figmerg-cli: %s already exists; --force replaces it\n", Shown(out).c_str());
      return kExitUsage;
    case JobFailure::SameFile:
      Say(stderr, "figmerg-cli: %s: input file is output file\n", Shown(inName).c_str());
      return kExitUsage;
    case JobFailure::Scratch:
      return Fail(kExitIoFailure, "use a scratch file in", FileScratchFolder(), r.why);
    case JobFailure::Memory:
      return Fail(kExitIoFailure, "consolidate", inName, "out of memory");
    case JobFailure::Stopped:  // figmerg-cli is stopped by signals, which end it at once
      return Fail(kExitIoFailure, "consolidate", inName, "stopped");
    case JobFailure::Output:
    case JobFailure::None:
      break;
  }
  // The data's reader stopped early (head): the output is cut, which the exit code says, but
  // that was the reader's wish, not a failure to complain about.
  if (out == "-" && StandardOutputReaderGone()) return kExitIoFailure;
  return Fail(kExitIoFailure, "write", outName, r.why);
}

void NoteJobEndMark(const JobResult& r, const std::string& inName) {
  const long long after = BytesNotCopied(r);
  if (after != 0) NoteEndMark(inName, r.counts.endMarkAt, after, "copied");
}

// Where the output of an input without part groups went, and how it differs from a copy: with
// object lines on, a prop's group gets one and a repeated group line is left out.
std::string WhatWasWritten(const ConsolidateResult& c, const std::string& out) {
  if (c.objectLinesAdded == 0 && c.groupLinesLeftOut == 0) return "copied to " + out;
  std::string what = "written to " + out + " with ";
  if (c.objectLinesAdded != 0) {
    what +=
        std::to_string(c.objectLinesAdded) + " object line" + Plural(c.objectLinesAdded) + " added";
  }
  if (c.objectLinesAdded != 0 && c.groupLinesLeftOut != 0) what += " and ";
  if (c.groupLinesLeftOut != 0) {
    what += std::to_string(c.groupLinesLeftOut) + " repeated group line" +
            Plural(c.groupLinesLeftOut) + " left out";
  }
  return what;
}

void ShowProgress(void* ctx, int percent) {
  Progress* p = static_cast<Progress*>(ctx);
  if (percent == kProgressEnded) {
    EndProgress(p);
  } else {
    StepProgress(p, percent);
  }
}

}  // namespace

bool DataOnStdout(const CliOptions& o) {
  if (o.list) return false;
  if (!o.output.empty()) return o.output == "-" || PathIsStandardOutput(o.output.c_str());
  return std::find(o.inputs.begin(), o.inputs.end(), "-") != o.inputs.end();
}

namespace {

// One input; whether the run's data goes to standard output is worked out once for the run, as
// it looks at every input.
int ConsolidateOne(const std::string& in, const CliOptions& o, bool dataOnStdout) {
  const bool fromStdin = in == "-";
  const std::string out = BatchOutput(in, o.output);
  const bool toStdout = out == "-";
  const std::string inName = fromStdin ? kStdinName : in;
  const std::string outName = toStdout ? kStdoutName : out;
  // An output name that is a symbolic link is reported with the file the bytes went to.
  const std::string linkedTo = toStdout ? std::string() : IdentifyPath(out.c_str()).linkedFile;
  const std::string wroteTo =
      linkedTo.empty() ? Shown(outName) : Shown(linkedTo) + ", through the link " + Shown(outName);
  // A standard stream closed before the start holds a placeholder that no file takes: say so
  // rather than fail on its first write.
  if (ReadsClosedStandardInput(in)) return Fail(kExitIoFailure, "read", kStdinName, "it is closed");
  if (WritesClosedStandardOutput(out)) {
    return Fail(kExitIoFailure, "write", kStdoutName, "it is closed");
  }
  // Reports never go into data on standard output, nor wait in its buffer behind it. Told before
  // the output is written, as its replacement makes it another file.
  std::FILE* const report = dataOnStdout ? stderr : stdout;

  JobSpec spec;
  spec.input = fromStdin ? nullptr : in.c_str();
  spec.output = toStdout ? nullptr : out.c_str();
  // Without --force the file layer both looks for an existing output and refuses to put the new
  // one over a file that appeared meanwhile.
  spec.existing = o.force ? Existing::Replace : Existing::Keep;
  spec.options.allParts = o.allParts;
  spec.options.parts = ChosenParts(o);
  spec.options.objects = o.objects;
  Progress progress;
  progress.name = Shown(inName);
  JobEvents events;
  events.ctx = &progress;
  events.progress = ShowProgress;
  events.progressFromBytes = ProgressFromBytes();
  const JobResult r = RunJob(spec, events);

  if (r.failed != JobFailure::None) return Failed(r, inName, out, outName);
  if (r.counts.rewritten == 0) {
    Say(stderr, "%s: %s (%s)\n", kNotPoser, Shown(inName).c_str(),
        WhatWasWritten(r.counts, wroteTo).c_str());
    NoteJobEndMark(r, inName);
    return kExitNoGroups;
  }
  Say(report, "%s: %s %s\n", kCreated, wroteTo.c_str(), CountsText(r.counts).c_str());
  FlushStdout();
  NoteJobEndMark(r, inName);
  return kExitRewritten;
}

}  // namespace

int ConsolidatePath(const std::string& in, const CliOptions& o) {
  return ConsolidateOne(in, o, DataOnStdout(o));
}

int ConsolidateAll(const CliOptions& o) {
  const bool dataOnStdout = DataOnStdout(o);
  int worst = kExitRewritten;
  bool ran = false;
  const std::vector<BatchEntry> plan = PlanBatch(o.inputs, o.output);
  for (const BatchEntry& e : plan) {
    const std::string in = Shown(e.input);
    switch (e.step) {
      case BatchStep::LeftOut:
        Say(stderr, "figmerg-cli: note: %s: left out: it is %s's output\n", in.c_str(),
            Shown(plan[e.other].input).c_str());
        break;
      case BatchStep::OutputTaken:
        Say(stderr, "figmerg-cli: %s: refused: its output %s is %s's output already\n", in.c_str(),
            Shown(e.output).c_str(), Shown(plan[e.other].input).c_str());
        worst = std::max(worst, kExitUsage);
        break;
      case BatchStep::SameInput:
        Say(stderr, "figmerg-cli: %s: refused: it is the same file as %s\n", in.c_str(),
            Shown(plan[e.other].input).c_str());
        worst = std::max(worst, kExitUsage);
        break;
      case BatchStep::NotAFile:
        Say(stderr,
            "figmerg-cli: %s: no output beside a pipe, device or descriptor: name one with -o\n",
            in.c_str());
        worst = std::max(worst, kExitUsage);
        break;
      case BatchStep::Run:
        ran = true;
        try {
          worst = std::max(worst, ConsolidateOne(e.input, o, dataOnStdout));
        } catch (const std::bad_alloc&) {
          Say(stderr, "figmerg-cli: can't consolidate %s: out of memory\n", in.c_str());
          worst = kExitIoFailure;
        }
        break;
    }
  }
  // Inputs that are each other's outputs are all left out: a run that wrote nothing has not
  // done what it was asked.
  if (!ran && worst == kExitRewritten) {
    Say(stderr, "figmerg-cli: nothing written: each input is another input's output\n");
    worst = kExitUsage;
  }
  return worst;
}
