// The filter tests' main: `--scan-loop=bytes|sse2|avx2` makes the filter pass over lines with
// that loop alone, so the same cases hold each loop to the same output. Where the processor or
// the build lacks the loop, the run is skipped (ctest shows it as skipped) and says why.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "consolidate/scan.h"

namespace {

constexpr char kOption[] = "--scan-loop=";

struct LoopName {
  const char* name;
  ScanLoop loop;
};
constexpr LoopName kLoops[] = {
    {"bytes", ScanLoop::Bytes}, {"sse2", ScanLoop::Sse2}, {"avx2", ScanLoop::Avx2}};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], kOption, sizeof kOption - 1) != 0) continue;
    const char* name = argv[i] + sizeof kOption - 1;
    const LoopName* chosen = nullptr;
    for (const LoopName& l : kLoops) {
      if (std::strcmp(name, l.name) == 0) chosen = &l;
    }
    if (chosen == nullptr) {
      std::fprintf(stderr, "%s: no scan loop %s (bytes, sse2 or avx2)\n", argv[0], name);
      return 2;
    }
    if (!ScanLoopRuns(chosen->loop) && !GTEST_FLAG_GET(list_tests)) {
      std::printf("[  SKIPPED ] the %s loop does not run on this processor or in this build\n",
                  chosen->name);
      return 0;
    }
    UseScanLoop(chosen->loop);
  }
  return RUN_ALL_TESTS();
}
