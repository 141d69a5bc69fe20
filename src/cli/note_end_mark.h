// The note figmerg-cli gives when an end-of-file mark (SUB, 0x1A) ended an input before its end.
#pragma once
#include <string>

// Tells on standard error that the input name had a mark at byte endMarkAt, and how many of its
// size bytes after it were not done (copied, read); a size below 0 is unknown.
void NoteEndMark(const std::string& name, long long endMarkAt, long long size, const char* done);
