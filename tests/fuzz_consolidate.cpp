// libFuzzer target: the fast filter against the plain reference model, in both modes with and
// without object lines, with the input handed over whole and in chunk sizes drawn from a seed the
// fuzzer also chooses, read by the filter or pushed into it.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "filter_harness.h"
#include "reference_filter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint32_t seed = data[0];
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  for (int mode = 0; mode < 4; ++mode) {
    ReferenceOptions options;
    options.allParts = mode % 2 == 0;
    options.objects = mode >= 2;
    const ReferenceResult expected = ReferenceConsolidate(input, options);
    for (Chunks chunks : {Chunks::Whole, Chunks::Random, Chunks::PushedRandom}) {
      const FilterRun got = RunFilter(input, Mode(options.allParts, options.objects), chunks, seed);
      if (got.output != expected.output || got.result.rewritten != expected.rewritten ||
          got.result.figures != expected.figures) {
        abort();
      }
    }
  }
  return 0;
}
