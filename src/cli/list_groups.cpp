// figmerg-cli --list: the job's listing of a file in figmerg-cli's words.
#include "cli/list_groups.h"

#include <cstdio>

#include "cli/closed_streams.h"
#include "cli/exit_codes.h"
#include "cli/note_end_mark.h"
#include "cli/report.h"
#include "consolidate/job.h"
#include "consolidate/messages.h"
#include "platform/file_io.h"

namespace {

void Print(const std::string& name, const Listing& l) {
  const long long figures = static_cast<long long>(l.figures.size());
  Say(stdout, "%s\n",
      Formatted(kListTotalFormat, Shown(name).c_str(), l.unlistedGroups > 0 ? kMoreThan : "",
                figures, Plural(figures), l.groups, Plural(l.groups))
          .c_str());
  for (const ListedFigure& f : l.figures) {
    Say(stdout, "  %s\n",
        Formatted(kListFigureFormat, Shown(f.text).c_str(), f.groups, Plural(f.groups), f.human,
                  Plural(f.human))
            .c_str());
    for (const std::string& prop : f.props) {
      Say(stdout, "    %s\n", Formatted(kListPropFormat, Shown(prop).c_str()).c_str());
    }
    if (f.unlistedProps > 0) {
      Say(stdout, "    %s\n",
          Formatted(kListUnlistedPropsFormat, f.unlistedProps, Plural(f.unlistedProps)).c_str());
    }
  }
  if (l.unlistedGroups > 0) {
    Say(stdout, "  %s\n",
        Formatted(kListUnlistedFiguresFormat, l.unlistedGroups, Plural(l.unlistedGroups)).c_str());
  }
}

}  // namespace

int ListGroups(const std::string& path, const PartList* parts) {
  const bool fromStdin = path == "-";
  const std::string name = fromStdin ? "standard input" : path;
  if (ReadsClosedStandardInput(path)) {
    Say(stderr, "figmerg-cli: can't read standard input: it is closed\n");
    return kExitIoFailure;
  }
  Listing l;
  l.parts = parts;
  const JobResult r = ListJob(fromStdin ? nullptr : path.c_str(), &l, JobEvents());
  switch (r.failed) {
    case JobFailure::None:
      break;
    case JobFailure::Memory:
      Say(stderr, "figmerg-cli: can't list %s: out of memory\n", Shown(name).c_str());
      return kExitIoFailure;
    case JobFailure::Scratch:
      Say(stderr, "figmerg-cli: can't use a scratch file in %s: %s\n",
          Shown(FileScratchFolder()).c_str(), r.why.c_str());
      return kExitIoFailure;
    default:
      Say(stderr, "figmerg-cli: can't read %s: %s\n", Shown(name).c_str(), r.why.c_str());
      return kExitIoFailure;
  }
  Print(name, l);
  FlushStdout();
  const long long after = BytesNotCopied(r);
  if (after != 0) NoteEndMark(name, r.counts.endMarkAt, after, "read");
  if (l.groups == 0) {
    Say(stderr, "%s: %s\n", kNotPoser, Shown(name).c_str());
    return kExitNoGroups;
  }
  return kExitRewritten;
}
