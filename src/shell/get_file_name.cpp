// GetFileName: the one way the program asks the user for a file name, through the common
// open or save dialog. The name comes back exactly as the dialog gave it: in a folder that tells
// case apart, Fig.obj and fig.obj are two files.
#include "shell/get_file_name.h"

#include <cstring>
#include <string>

#include "consolidate/messages.h"
#include "platform/path_chars.h"

OPENFILENAMEA ofn;
char tit[kTitleSize];

// A filter list that lost its closing NUL would run the dialog past its end.
static_assert(sizeof filterOBJ == sizeof "OBJ files" + sizeof "*.OBJ" + 1,
              "the filter list must end with two NULs");
static_assert(sizeof filterSaveOBJ == sizeof "OBJ files" + sizeof "*.OBJ" +
                                          sizeof "OBJ, one object per figure (*.obj)" +
                                          sizeof "*.obj" + 1,
              "the save dialog's filter list must end with two NULs");

namespace {

// The dialog writes into a buffer of its own, large enough for the longest path the system has
// (32767 UTF-16 units, up to three bytes each in the narrow form), so that a choice the caller's
// buffer cannot hold is seen whole and never lands there cut.
constexpr size_t kPickedBytes = 3 * 32767 + 1;
char picked[kPickedBytes];

// A name typed without an extension gets this one in the save dialog.
constexpr char kDefaultExtension[] = "obj";
constexpr char kReadOnlyWhy[] = "\n\nthe file is read-only";
constexpr char kDeviceWhy[] = "\n\nthat name is a device, not a file";
// How the system writes a device's own path.
constexpr char kDevicePrefix[] = "\\\\.\\";

// Whether path names a file marked read-only, which a run could not replace.
bool ReadOnlyFile(const char* path) {
  // In the code page the dialog handed the path back in.
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
         (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

// Whether the system takes path for a device rather than a file: AUX, NUL, CON, COM1 and their
// kind, in any folder, and on most systems with an extension too (aux.obj). Its full form is then
// the device's own. A run would write into the device and report a file that is not there.
bool DeviceName(const char* path) {
  const size_t prefix = sizeof kDevicePrefix - 1;
  if (std::strncmp(path, kDevicePrefix, prefix) == 0) return false;  // named as a device on purpose
  const DWORD needed = GetFullPathNameA(path, 0, nullptr, nullptr);
  if (needed == 0) return false;
  std::string full(needed, '\0');
  const DWORD got = GetFullPathNameA(path, needed, &full[0], nullptr);
  return got != 0 && got < needed && full.compare(0, prefix, kDevicePrefix) == 0;
}

// Why the save dialog's choice cannot be the run's output (the end of the box's text), or null
// when it can.
const char* Unwritable(const char* path) {
  if (DeviceName(path)) return kDeviceWhy;
  if (ReadOnlyFile(path)) return kReadOnlyWhy;
  return nullptr;
}

int g_saveType = kTypeAsItWas;

// Whether what the dialog handed back in picked cannot be taken as a whole path of at most
// size - 1 bytes: as long as the dialog's buffer (it may have been cut), longer than size - 1
// bytes or kMaxPathUnits UTF-16 units, or cut inside its last character.
bool PickedTooLong(size_t size) {
  const size_t n = strnlen(picked, sizeof picked);
  return n + 1 >= sizeof picked || n + 1 > size || !PathWithinLimit(picked);
}

// Where the last folder separator of the NUL-terminated path ends, walked by whole characters (a
// second byte of a double-byte character may look like a backslash); 0 when it has none.
size_t NameStart(const char* path) {
  size_t start = 0;
  for (const char* p = path; *p != '\0';) {
    const char* e = CharEnd(p);
    if (e == nullptr) break;
    if (e == p + 1 && IsPathSeparator(*p)) start = static_cast<size_t>(e - path);
    p = e;
  }
  return start;
}

}  // namespace

const char* LastPickedPath() {
  return picked;
}

int ChosenSaveType() {
  return g_saveType;
}

int GetFileName(Window wn, char* file, const char* t, const char* f, int write, size_t size) {
  const size_t initial = size == 0 ? 0 : strnlen(file, size - 1);
  std::memcpy(picked, file, initial);
  picked[initial] = '\0';
  // An initial path longer than the dialog shows (the proposal for an input near the longest path
  // taken) is handed over as its folder, where the dialog opens, and its name.
  std::string folder;
  if (!PathWithinLimit(picked)) {
    const size_t start = NameStart(picked);
    folder.assign(picked, start);
    std::memmove(picked, picked + start, initial - start + 1);
  }
  // The version-4 layout is the one every Windows since 95 accepts, and it leaves out the
  // places bar and the reserved fields that the program has no use for.
  ofn.lStructSize = OPENFILENAME_SIZE_VERSION_400A;
  ofn.hwndOwner = static_cast<HWND>(wn);
  ofn.lpstrFilter = f;
  ofn.lpstrCustomFilter = nullptr;
  // The save dialog opens on the file type chosen last; the open dialog has only one.
  ofn.nFilterIndex = write ? static_cast<DWORD>(g_saveType) : 0;
  ofn.lpstrFile = picked;
  ofn.nMaxFile = sizeof picked;
  ofn.lpstrFileTitle = tit;
  ofn.nMaxFileTitle = sizeof tit;
  ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  ofn.lpstrTitle = t;
  // A read-only target is refused by the save dialog itself, before any run; the open dialog has
  // no use for its read-only box.
  ofn.Flags =
      write ? OFN_OVERWRITEPROMPT | OFN_NOREADONLYRETURN : OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
  ofn.lpstrDefExt = write ? kDefaultExtension : nullptr;

  BOOL chosen;
  // Not every system's save dialog keeps to OFN_NOREADONLYRETURN or refuses a device's name: a
  // read-only file or a device that gets through is refused here, before any run, and the dialog
  // opens again on it.
  const char* why = nullptr;
  while ((chosen = write ? GetSaveFileNameA(&ofn) : GetOpenFileNameA(&ofn)) && write &&
         (why = Unwritable(picked)) != nullptr) {
    const std::string text = std::string(picked) + why;
    MessageBoxA(static_cast<HWND>(wn), text.c_str(), kCantWrite, MB_ICONEXCLAMATION);
  }

  int result = kNameNotChosen;
  if (chosen) {
    result = PickedTooLong(size) ? kNameTooLong : kNameChosen;
  } else if (CommDlgExtendedError() == FNERR_BUFFERTOOSMALL) {
    // The buffer then holds a byte count, not a path; the name without its folder is all there
    // is to show.
    result = kNameTooLong;
    std::memcpy(picked, tit, strnlen(tit, sizeof tit - 1));
    picked[strnlen(tit, sizeof tit - 1)] = '\0';
  }
  if (result == kNameChosen) std::memcpy(file, picked, strlen(picked) + 1);
  if (chosen && write && (ofn.nFilterIndex == kTypeAsItWas || ofn.nFilterIndex == kTypeObjects)) {
    g_saveType = static_cast<int>(ofn.nFilterIndex);
  }
  // A cancelled, failed or refused dialog leaves the earlier name in the buffer.
  if (size > 0) file[size - 1] = '\0';
  return result;
}
