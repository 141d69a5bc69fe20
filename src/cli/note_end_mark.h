// The note figmerg-cli gives when an end-of-file mark (SUB, 0x1A) ended an input before its end.
#pragma once
#include <string>

// Tells on standard error that the input name had a mark at byte endMarkAt, and that the after
// bytes that followed it (below 0: an unknown number) were not done (copied, read).
void NoteEndMark(const std::string& name, long long endMarkAt, long long after, const char* done);
