// The filter tests' main: `--scan-loop=bytes|sse2|avx2` makes the filter pass over lines with
// that loop alone, so the same cases hold each loop to the same output. A loop that this
// processor does not run skips every test and says why.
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

class ForcedLoop : public testing::Environment {
 public:
  explicit ForcedLoop(const LoopName& loop) : loop_(loop) {}
  void SetUp() override {
    if (!ScanLoopRuns(loop_.loop)) {
      GTEST_SKIP() << "the " << loop_.name << " loop does not run on this processor or build";
    }
    UseScanLoop(loop_.loop);
  }

 private:
  LoopName loop_;
};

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
    testing::AddGlobalTestEnvironment(new ForcedLoop(*chosen));
  }
  return RUN_ALL_TESTS();
}
