// Vectorised with SSE2 and AVX2 where the processor has them, chosen when the program starts:
// most of an export is vertex and face lines with CR LF ends, which the body scan passes over
// sixteen or 32 bytes at a time. The 32-bit Windows build may meet a processor without SSE2.
#include "consolidate/scan.h"

#include "consolidate/consolidate.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <emmintrin.h>
#define FIGMERG_SSE2 1
#define FIGMERG_SSE2_TARGET __attribute__((target("sse2")))
#elif defined(__EMSCRIPTEN__) && defined(__SSE2__)
// WebAssembly SIMD carries the SSE2 loop wherever the module runs at all: no check is needed.
#include <emmintrin.h>
#define FIGMERG_SSE2 1
#define FIGMERG_SSE2_TARGET
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define FIGMERG_AVX2 1
#endif

namespace {

bool IsLineEnd(char c) {
  return c == kCR || c == kLF || c == kSUB;
}

// 'g' and 'o' differ in this bit only, so setting it finds both with one comparison.
constexpr char kGToO = 'g' ^ 'o';
static_assert(('g' | kGToO) == 'o' && ('o' | kGToO) == 'o', "one bit tells 'g' from 'o'");

// Whether a line that starts with c needs work: with objects, an indented line may be a group
// or object line to a reader that trims it.
template <bool kObjects>
bool WorkStart(char c) {
  return c == 'g' || (kObjects && (c == 'o' || c == ' ' || c == '\t'));
}

// From j (j > the line's start) to the first byte that needs work, or end.
template <bool kObjects>
const char* ScanBytes(const char* j, const char* end) {
  for (; j < end; ++j) {
    const char c = *j;
    if (c == kSUB) return j;
    if (c == kCR && (j + 1 == end || j[1] != kLF)) return j;
    if (c == kLF && (j[-1] != kCR || j + 1 == end || WorkStart<kObjects>(j[1]))) return j;
  }
  return end;
}

#if defined(FIGMERG_SSE2)
// The byte loop's test sixteen bytes at a time: each step looks at j-1 .. j+16, so it stops
// with at most 16 bytes left, or at the first byte that needs work.
constexpr long kSse2Lane = 16;

template <bool kObjects>
FIGMERG_SSE2_TARGET const char* ScanSse2(const char* j, const char* end) {
  const __m128i cr = _mm_set1_epi8(kCR);
  const __m128i lf = _mm_set1_epi8(kLF);
  const __m128i sub = _mm_set1_epi8(kSUB);
  const __m128i g = _mm_set1_epi8('g');
  const __m128i o = _mm_set1_epi8('o');
  const __m128i gToO = _mm_set1_epi8(kGToO);
  const __m128i blank = _mm_set1_epi8(' ');
  const __m128i tab = _mm_set1_epi8('\t');
  while (end - j > kSse2Lane) {
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(j - 1));
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(j));
    const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(j + 1));
    const __m128i loneCR = _mm_andnot_si128(_mm_cmpeq_epi8(after, lf), _mm_cmpeq_epi8(here, cr));
    // An LF is passed only as the second half of CR LF with no line that needs work after it.
    const __m128i starts =
        kObjects
            ? _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(after, gToO), o),
                           _mm_or_si128(_mm_cmpeq_epi8(after, blank), _mm_cmpeq_epi8(after, tab)))
            : _mm_cmpeq_epi8(after, g);
    const __m128i pairedLF = _mm_andnot_si128(starts, _mm_cmpeq_epi8(before, cr));
    const __m128i workLF = _mm_andnot_si128(pairedLF, _mm_cmpeq_epi8(here, lf));
    const __m128i work = _mm_or_si128(_mm_cmpeq_epi8(here, sub), _mm_or_si128(loneCR, workLF));
    const int bits = _mm_movemask_epi8(work);
    if (bits != 0) return j + __builtin_ctz(static_cast<unsigned>(bits));
    j += kSse2Lane;
  }
  return j;
}
#endif

#if defined(FIGMERG_AVX2)
constexpr long kAvx2Lane = 32;

// The same test as the SSE2 loop, 32 bytes at a time.
template <bool kObjects>
__attribute__((target("avx2"))) const char* ScanAvx2(const char* j, const char* end) {
  const __m256i cr = _mm256_set1_epi8(kCR);
  const __m256i lf = _mm256_set1_epi8(kLF);
  const __m256i sub = _mm256_set1_epi8(kSUB);
  const __m256i g = _mm256_set1_epi8('g');
  const __m256i o = _mm256_set1_epi8('o');
  const __m256i gToO = _mm256_set1_epi8(kGToO);
  const __m256i blank = _mm256_set1_epi8(' ');
  const __m256i tab = _mm256_set1_epi8('\t');
  while (end - j > kAvx2Lane) {
    const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(j - 1));
    const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(j));
    const __m256i after = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(j + 1));
    const __m256i loneCR =
        _mm256_andnot_si256(_mm256_cmpeq_epi8(after, lf), _mm256_cmpeq_epi8(here, cr));
    const __m256i starts = kObjects
                               ? _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_or_si256(after, gToO), o),
                                                 _mm256_or_si256(_mm256_cmpeq_epi8(after, blank),
                                                                 _mm256_cmpeq_epi8(after, tab)))
                               : _mm256_cmpeq_epi8(after, g);
    const __m256i pairedLF = _mm256_andnot_si256(starts, _mm256_cmpeq_epi8(before, cr));
    const __m256i workLF = _mm256_andnot_si256(pairedLF, _mm256_cmpeq_epi8(here, lf));
    const __m256i work =
        _mm256_or_si256(_mm256_cmpeq_epi8(here, sub), _mm256_or_si256(loneCR, workLF));
    const unsigned bits = static_cast<unsigned>(_mm256_movemask_epi8(work));
    if (bits != 0) return j + __builtin_ctz(bits);
    j += kAvx2Lane;
  }
  return j;
}
#endif

bool ProcessorHas([[maybe_unused]] ScanLoop loop) {
#if defined(FIGMERG_SSE2) && defined(__EMSCRIPTEN__)
  if (loop == ScanLoop::Sse2) return true;
#elif defined(FIGMERG_SSE2)
  __builtin_cpu_init();  // may run before main, so the processor data may not be read yet
  if (loop == ScanLoop::Sse2) return __builtin_cpu_supports("sse2");
#endif
#if defined(FIGMERG_AVX2)
  if (loop == ScanLoop::Avx2) return __builtin_cpu_supports("avx2");
#endif
  return loop == ScanLoop::Bytes;
}

ScanLoop WidestLoop() {
  if (ProcessorHas(ScanLoop::Avx2)) return ScanLoop::Avx2;
  return ProcessorHas(ScanLoop::Sse2) ? ScanLoop::Sse2 : ScanLoop::Bytes;
}

ScanLoop g_loop = WidestLoop();

// The scan for one choice of line starts, so that the loops test no more than they must.
template <bool kObjects>
const char* ScanBodyFor(const char* p, const char* end, [[maybe_unused]] ScanLoop loop) {
  const char* j = p + 1;
  // Short of the end, a vector loop stops at a byte that needs work; near the end the narrower
  // loops look again from where it stopped.
#if defined(FIGMERG_AVX2)
  if (loop == ScanLoop::Avx2) {
    j = ScanAvx2<kObjects>(j, end);
    if (end - j > kAvx2Lane) return j;
  }
#endif
#if defined(FIGMERG_SSE2)
  if (loop != ScanLoop::Bytes) {
    j = ScanSse2<kObjects>(j, end);
    if (end - j > kSse2Lane) return j;
  }
#endif
  return ScanBytes<kObjects>(j, end);
}

}  // namespace

bool ScanLoopRuns(ScanLoop loop) {
  return ProcessorHas(loop);
}

ScanLoop CurrentScanLoop() {
  return g_loop;
}

void UseScanLoop(ScanLoop loop) {
  g_loop = loop;
}

const char* ScanBody(const char* p, const char* end, bool objects) {
  return ScanBodyWith(p, end, g_loop, objects);
}

const char* ScanBodyWith(const char* p, const char* end, ScanLoop loop, bool objects) {
  return objects ? ScanBodyFor<true>(p, end, loop) : ScanBodyFor<false>(p, end, loop);
}

const char* FindLineEnd(const char* p, const char* end) {
  while (p < end && !IsLineEnd(*p)) ++p;
  return p;
}

const char* FindNameEnd(const char* p, const char* end) {
  while (p < end && *p != kFigureMark && !IsLineEnd(*p)) ++p;
  return p;
}
