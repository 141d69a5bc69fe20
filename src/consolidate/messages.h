// The program's own words that more than one front end says, kept once.
#pragma once

constexpr char kProgram[] = "figmerg";  // the caption of the program's own questions
constexpr char kNotPoser[] = "this file weren't exported by Poser, or it ain't a mesh file";
constexpr char kCreated[] = "I have created this .OBJ mesh file";
constexpr char kOutOfMemory[] = "I ran out of memory";
constexpr char kOneAtATime[] = "one file at a time please";
constexpr char kNotObj[] = "this is not an .OBJ file";
constexpr char kStoppedNothing[] = "I stopped consolidating: nothing was written";
constexpr char kCopyWritten[] = "the copy I wrote:";
constexpr char kEndMark[] =
    "this file has an end-of-file mark (0x1A): what follows it was not copied";

// The plural ending of a count's noun.
inline const char* Plural(long long n) {
  return n == 1 ? "" : "s";
}
