#include "cli/note_end_mark.h"

#include <cstdio>

#include "cli/report.h"
#include "consolidate/messages.h"

void NoteEndMark(const std::string& name, long long endMarkAt, long long after, const char* done) {
  std::string count = "the bytes";
  if (after >= 0) count = "the " + std::to_string(after) + " byte" + Plural(after);
  Say(stderr,
      "figmerg-cli: note: %s has an end-of-file mark (0x1A) at byte %lld: %s after it "
      "%s not %s\n",
      Shown(name).c_str(), endMarkAt, count.c_str(), after == 1 ? "was" : "were", done);
}
