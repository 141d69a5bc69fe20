// One input through the filter into its output, with the checks and reports of figmerg-cli.
#include "cli/consolidate_path.h"

#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>

#include "cli/exit_codes.h"
#include "cli/progress.h"
#include "cli/report.h"
#include "consolidate/consolidate.h"
#include "consolidate/finish_output.h"
#include "consolidate/output_name.h"
#include "platform/file_io.h"
#include "platform/safe_output.h"

namespace {

constexpr char kStdinName[] = "standard input";
constexpr char kStdoutName[] = "standard output";

const char* Plural(long long n) {
  return n == 1 ? "" : "s";
}

int Fail(int code, const char* what, const std::string& name, const char* why) {
  Say(stderr, "figmerg-cli: can't %s %s: %s\n", what, Shown(name).c_str(), why);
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

int AlreadyExists(const std::string& out) {
  Say(stderr, "figmerg-cli: %s already exists; --force replaces it\n", Shown(out).c_str());
  return kExitUsage;
}

std::string OutputFor(const std::string& input, const CliOptions& o) {
  if (!o.output.empty()) return o.output;
  if (input == "-") return "-";
  std::string out(input.size() + sizeof "cons.obj", '\0');
  ProposeOutputName(input.c_str(), &out[0], out.size());
  out.resize(out.find('\0'));
  return out;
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

  FileHandle* input = fromStdin ? FileStdin() : FileOpenRead(in.c_str());
  if (input == nullptr) return Fail(kExitIoFailure, "read", inName, FileError());
  SafeOutput* safe = nullptr;
  if (!toStdout) {
    // The file layer both looks for an existing output and, without --force, refuses to put
    // the new one over a file that appeared meanwhile.
    safe = SafeOutputOpen(out.c_str(), o.force ? Existing::Replace : Existing::Keep);
    if (safe == nullptr) {
      const std::string why = FileError();
      FileClose(input);
      if (SafeOutputFoundExisting()) return AlreadyExists(out);
      return Fail(kExitIoFailure, "write", outName, why.c_str());
    }
  }
  FileHandle* output = toStdout ? FileStdout() : SafeOutputFile(safe);

  Progress progress;
  ConsolidateResult r;
  try {
    const Source source = ProgressSource(&progress, FileSource(input), inName, FileSize(input));
    ConsolidateOptions options;
    options.allParts = o.allParts;
    options.parts = ChosenParts(o);
    options.objects = o.objects;
    r = Consolidate(source, FileSink(output), options);
  } catch (const std::bad_alloc&) {
    EndProgress(&progress);
    FileClose(input);
    if (safe != nullptr) SafeOutputAbort(safe);
    return Fail(kExitIoFailure, "consolidate", inName, "out of memory");
  }
  EndProgress(&progress);

  std::string why;
  switch (FinishOutput(r, input, safe, &why)) {
    case Failed::Reading:
      return Fail(kExitIoFailure, "read", inName, why.c_str());
    case Failed::Writing:
      if (SafeOutputFoundExisting()) return AlreadyExists(out);
      if (r.scratchFailed) {
        return Fail(kExitIoFailure, "use a scratch file in", FileScratchFolder(), why.c_str());
      }
      return Fail(kExitIoFailure, "write", outName, why.c_str());
    case Failed::Nothing:
      break;
  }
  if (r.rewritten == 0) {
    Say(stderr, "this file weren't exported by Poser, or it ain't a mesh file: %s\n",
        Shown(inName).c_str());
    return kExitNoGroups;
  }
  Say(report, "I have created this .OBJ mesh file: %s (%lld group%s rewritten, %s%lld figure%s)\n",
      Shown(outName).c_str(), r.rewritten, Plural(r.rewritten), r.moreFigures ? "more than " : "",
      r.figures, Plural(r.figures));
  FlushStdout();
  return kExitRewritten;
}
