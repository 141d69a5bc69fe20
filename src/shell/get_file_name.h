// The common open and save dialogs through which the user names a mesh file, and the one
// OPENFILENAME record both of them share for the life of the program.
#pragma once
#include <windows.h>  // brings commdlg.h

#include <cstddef>

#include "gui/ui.h"
#include "platform/path_chars.h"

// A file name without its folder is at most 255 UTF-16 units on every file system the program
// meets, each up to kMaxBytesPerUnit bytes in the narrow form. Only a refused choice reads it.
constexpr size_t kMaxNameUnits = 255;
constexpr size_t kTitleSize = kMaxNameUnits * kMaxBytesPerUnit + 1;

extern OPENFILENAMEA ofn;
extern char tit[kTitleSize];
