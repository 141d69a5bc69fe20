// Shell shortcuts (.lnk files) handed over as the input: Explorer's own programs open the file a
// shortcut leads to, and so does this one.
#pragma once
#include <string>

// Whether path names a shortcut, by its ending in any case.
bool IsShortcut(const std::string& path);

// The path the shortcut at link leads to. False, with the reason in *why, when the file is no
// shortcut the system can read or leads to no file path. Needs COM on the calling thread.
bool ShortcutTarget(const std::string& link, std::string* target, std::string* why);
