#include "cli/progress.h"

#include <climits>
#include <cstdio>

#include "cli/report.h"
#include "platform/console.h"

namespace {

constexpr long long kShowFromBytes = 64LL * 1024 * 1024;

}  // namespace

long long ProgressFromBytes() {
  return StandardErrorIsTerminal() ? kShowFromBytes : LLONG_MAX;
}

void StepProgress(Progress* p, int percent) {
  p->shown = true;
  Say(stderr, "\rfigmerg-cli: %s %3d%%", p->name.c_str(), percent);
  std::fflush(stderr);
}

void EndProgress(Progress* p) {
  if (!p->shown) return;
  // Blank the line so the report that follows stands alone.
  Say(stderr, "\r%*s\r", static_cast<int>(p->name.size()) + 20, "");
  std::fflush(stderr);
}
