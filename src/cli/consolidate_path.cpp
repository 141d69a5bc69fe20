// One input through the job into its output, with the checks and reports of figmerg-cli.
#include "cli/consolidate_path.h"

#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>

#include "cli/exit_codes.h"
#include "cli/note_end_mark.h"
#include "cli/progress.h"
#include "cli/report.h"
#include "consolidate/job.h"
#include "consolidate/messages.h"
#include "consolidate/output_name.h"
#include "platform/file_io.h"

namespace {

constexpr char kStdinName[] = "standard input";
constexpr char kStdoutName[] = "standard output";

int Fail(int code, const char* what, const std::string& name, const std::string& why) {
  Say(stderr, "figmerg-cli: can't %s %s: %s\n", what, Shown(name).c_str(), why.c_str());
  return code;
}

// Whether path names the file or device that standard output already is.
bool IsStdout(const std::string& path) {
#ifdef _WIN32
  (void)path;
  return false;  // only "-" names it
#else
  struct stat named;
  struct stat out;
  return stat(path.c_str(), &named) == 0 && fstat(STDOUT_FILENO, &out) == 0 &&
         named.st_dev == out.st_dev && named.st_ino == out.st_ino;
#endif
}

std::string OutputFor(const std::string& input, const CliOptions& o) {
  if (!o.output.empty()) return o.output;
  if (input == "-") return "-";
  std::string out(input.size() + sizeof "cons.obj", '\0');
  ProposeOutputName(input.c_str(), &out[0], out.size());
  out.resize(out.find('\0'));
  return out;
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
  return Fail(kExitIoFailure, "write", outName, r.why);
}

void NoteJobEndMark(const JobResult& r, const std::string& inName) {
  const long long after = BytesNotCopied(r);
  if (after != 0) NoteEndMark(inName, r.counts.endMarkAt, after, "copied");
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
  if (!o.output.empty()) return o.output == "-" || IsStdout(o.output);
  return std::find(o.inputs.begin(), o.inputs.end(), "-") != o.inputs.end();
}

int ConsolidatePath(const std::string& in, const CliOptions& o) {
  const bool fromStdin = in == "-";
  const std::string out = OutputFor(in, o);
  const bool toStdout = out == "-";
  const std::string inName = fromStdin ? kStdinName : in;
  const std::string outName = toStdout ? kStdoutName : out;
  // Reports never go into data on standard output, nor wait in its buffer behind it. Told before
  // the output is written, as its replacement makes it another file.
  std::FILE* const report = DataOnStdout(o) ? stderr : stdout;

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
    Say(stderr, "%s: %s (copied to %s)\n", kNotPoser, Shown(inName).c_str(),
        Shown(outName).c_str());
    NoteJobEndMark(r, inName);
    return kExitNoGroups;
  }
  Say(report, "%s: %s (%lld group%s rewritten, %s%lld figure%s)\n", kCreated,
      Shown(outName).c_str(), r.counts.rewritten, Plural(r.counts.rewritten),
      r.counts.moreFigures ? "more than " : "", r.counts.figures, Plural(r.counts.figures));
  FlushStdout();
  NoteJobEndMark(r, inName);
  return kExitRewritten;
}
