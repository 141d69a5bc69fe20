// The scans that find where the filter has work to do; everything between the places they find
// is copied unchanged.
#pragma once

constexpr char kCR = '\r';
constexpr char kLF = '\n';
constexpr char kSUB = 0x1A;  // ends the input, as the text convention of the exports has it

// Inside a line that is copied unchanged, starting at p (p < end, *p not CR, LF or SUB): returns
// the first position after p that needs work, or end. A CR LF pair needs none, unless the next
// line starts with 'g' (or, with objects, 'o', a blank or a tab) or the buffer ends before that is
// known; a lone CR, a lone LF and SUB do.
const char* ScanBody(const char* p, const char* end, bool objects);

// The loops ScanBody can pass over a line with: a byte at a time, sixteen bytes (SSE2) or 32
// (AVX2). It takes the widest one the build has and the processor runs.
enum class ScanLoop { Bytes, Sse2, Avx2 };

// Whether this build has the loop and this processor runs it.
bool ScanLoopRuns(ScanLoop loop);

// The loop ScanBody uses, and a way for tests to make it use another that runs here.
ScanLoop CurrentScanLoop();
void UseScanLoop(ScanLoop loop);

// ScanBody with the given loop, which must run here.
const char* ScanBodyWith(const char* p, const char* end, ScanLoop loop, bool objects);

// The first CR, LF or SUB in [p, end), or end.
const char* FindLineEnd(const char* p, const char* end);

// The first kFigureMark (a colon), CR, LF or SUB in [p, end), or end.
const char* FindNameEnd(const char* p, const char* end);
