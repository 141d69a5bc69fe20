// Reading a part list's file: bounded, so a mesh named by mistake is refused, not held.
#include "consolidate/part_list_file.h"

#include "platform/file_io.h"

namespace {

constexpr size_t kPartListReadBytes = 4096;

PartListLoad Failed(PartListFailure failure, std::string why = std::string(), size_t line = 0) {
  PartListLoad load;
  load.failed = failure;
  load.why = std::move(why);
  load.line = line;
  return load;
}

}  // namespace

PartListLoad LoadPartListFile(const char* path, bool meshFromStdin, PartList* parts) {
  FileHandle* file = path == nullptr ? FileStdin() : FileOpenRead(path);
  if (file == nullptr) return Failed(PartListFailure::Unreadable, FileError());
  // "/dev/stdin" is standard input too.
  if (meshFromStdin && (path == nullptr || FileIsSame(file, FileStdin()))) {
    FileClose(file);
    return Failed(PartListFailure::BothStdin);
  }
  std::string text;
  char buf[kPartListReadBytes];
  long long n = 0;
  while (text.size() <= kPartListBytes && (n = FileRead(file, buf, sizeof buf)) > 0) {
    text.append(buf, static_cast<size_t>(n));
  }
  const bool closed = FileClose(file);
  if (n < 0 || !closed) return Failed(PartListFailure::Unreadable, FileError());
  if (text.size() > kPartListBytes) return Failed(PartListFailure::TooLarge);
  std::string why;
  const size_t badLine = ParsePartList(text, parts, &why);
  if (badLine != 0) return Failed(PartListFailure::BadLine, why, badLine);
  if (parts->folded.empty()) return Failed(PartListFailure::NoNames);
  return PartListLoad();
}
