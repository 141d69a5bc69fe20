// What figmerg-cli prints: text taken from a file or a path shown safely on a terminal, and the
// final check that everything written to standard output got there.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>

#if defined(__MINGW32__)
#define FIGMERG_PRINTF_LIKE __attribute__((format(gnu_printf, 2, 3)))
#else
#define FIGMERG_PRINTF_LIKE __attribute__((format(printf, 2, 3)))
#endif

// fprintf to stream through the platform's WriteText: a console shows every character of a name,
// a file or a pipe gets the bytes.
void Say(std::FILE* stream, const char* format, ...) FIGMERG_PRINTF_LIKE;

// text with every control byte (0x00-0x1F, 0x7F, and the UTF-8 forms of U+0080-U+009F) written
// as \xHH, so that a name from a file can never drive the terminal it is shown on. Every other
// byte, a backslash included, stays as it is.
std::string Shown(std::string_view text);

// Flushes what was written to standard output so far, keeping the system's reason if that fails
// for CloseStdout to give.
void FlushStdout();

// Flushes and closes standard output. False, with a message on standard error, when something
// written to it (a report, a listing) could not be written; a standard output closed before the
// start is no failure as long as nothing was written to it, nor is a pipe whose reader stopped
// reading early.
bool CloseStdout();
