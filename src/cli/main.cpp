// figmerg-cli: the consolidation of Poser body-part groups for the command line and for batches.
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>

#include "cli/console_conventions.h"
#include "cli/consolidate_path.h"
#include "cli/exit_codes.h"
#include "cli/list_groups.h"
#include "cli/options.h"
#include "cli/report.h"
#include "figmerg_version.h"
#include "platform/console.h"
#include "platform/safe_output.h"

namespace {

int Run(int argc, char** argv) {
  CliOptions o;
  const std::string error = ParseOptions(argc, argv, &o);
  if (!error.empty()) {
    Say(stderr, "figmerg-cli: %s\n%s", Shown(error).c_str(), kUsage);
    return kExitUsage;
  }
  if (o.help) {
    Say(stdout, "%s", kUsage);
    return kExitRewritten;
  }
  if (o.version) {
    Say(stdout, "figmerg-cli %s\n", FIGMERG_VERSION);
    return kExitRewritten;
  }
  if (kToolExpandsArguments) {
    // cmd.exe leaves "*.obj" to the program, as it does for every console tool.
    const std::string unmatched = ExpandWildcards(&o.inputs, MatchingFiles);
    if (!unmatched.empty()) {
      Say(stderr, "figmerg-cli: no file matches %s\n", Shown(unmatched).c_str());
      return kExitIoFailure;
    }
    if (!o.output.empty() && o.inputs.size() > 1) {
      Say(stderr, "figmerg-cli: -o takes one input only\n%s", kUsage);
      return kExitUsage;
    }
  }
  const int parts = LoadPartList(&o);
  if (parts != kExitRewritten) return parts;
  if (!o.list) return ConsolidateAll(o);
  int worst = kExitRewritten;
  for (const std::string& in : o.inputs) {
    try {
      worst = std::max(worst, ListGroups(in, ChosenParts(o)));
    } catch (const std::bad_alloc&) {
      Say(stderr, "figmerg-cli: can't list %s: out of memory\n", Shown(in).c_str());
      worst = kExitIoFailure;
    }
  }
  return worst;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef SIGPIPE
  // A closed pipe downstream is a write failure to report, not a reason to die silently.
  signal(SIGPIPE, SIG_IGN);
#endif
  // A file opened later must never take the place of a standard stream closed before the start.
  KeepStandardStreamsTaken();
  // An interrupted run leaves no part of an output behind.
  SafeOutputCleanUpOnInterrupt();
  int exit;
  try {
    exit = Run(argc, argv);
  } catch (const std::bad_alloc&) {
    Say(stderr, "figmerg-cli: out of memory\n");
    exit = kExitIoFailure;
  }
  if (!CloseStdout()) exit = std::max(exit, kExitIoFailure);
  return exit;
}
