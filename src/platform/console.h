// What a console tool meets on each system: whether it expands its own wildcards and help switch
// (Windows hands the arguments over as typed, where a POSIX shell has expanded them), the files a
// wildcard names, and text written so that a console shows every character of it.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

// True where the tool itself expands "*" and "?" and takes "/?" for its help, as the system's own
// console tools do.
extern const bool kToolExpandsArguments;

// The files (never folders) that pattern names, its "*" and "?" matched in the last component as
// the system matches them: each the pattern's folder part followed by the name, sorted. Empty when
// nothing matches or the folder cannot be read.
std::vector<std::string> MatchingFiles(const std::string& pattern);

// Writes text, in the code page of the program's paths, to stream: to a console as its
// characters, whatever the console's own code page; to a file or a pipe as the bytes they are,
// where a failure shows in ferror(stream) as for fwrite. A console that refuses text is not
// told: there is nobody to tell.
void WriteText(std::FILE* stream, const std::string& text);

enum class StandardStream { Input, Output, Error };

// Where standard input, output or error was closed before the start, puts a placeholder there
// that fails every read and write as a closed one would, so that the next file opened does not
// become that stream, and that no other file is the same file as it. Call once, first thing.
void KeepStandardStreamsTaken();

// Whether the stream was closed at the start (and is now a placeholder).
bool StandardStreamWasClosed(StandardStream s);

// Whether standard error is a terminal (a console on Windows), where a progress line may show.
bool StandardErrorIsTerminal();

// Whether path names the file, device or pipe that standard output already is (/dev/stdout, or
// the file it was redirected to). False where the system cannot tell (Windows: only "-" names
// it).
bool PathIsStandardOutput(const char* path);

// Whether path names what standard input already is (/dev/stdin, /dev/fd/0). False where the
// system cannot tell (Windows: only "-" names it).
bool PathIsStandardInput(const char* path);

// Whether standard output is a pipe whose reader has stopped reading (as head does once it has
// its lines): what was not written there was not wanted. False where the system cannot tell.
bool StandardOutputReaderGone();
