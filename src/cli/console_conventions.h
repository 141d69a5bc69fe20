// What Windows console tools do with their own arguments, kept apart from the system so that it
// can be tested anywhere: "/?" asks for the help, and "*" and "?" in a name are expanded.
#pragma once
#include <string>
#include <vector>

// Whether a is the help switch of Windows console tools: "/?", or "/h" in either case.
bool IsSlashHelp(const char* a);

// Whether name holds a wildcard, "*" or "?".
bool HasWildcard(const std::string& name);

// The files a pattern names, sorted; empty when none.
using FileMatcher = std::vector<std::string> (*)(const std::string& pattern);

// Replaces each input that holds a wildcard with the files match finds for it, in place and in
// order. Returns the first pattern that matches nothing, and then leaves inputs as they were; an
// empty string when every pattern matched.
std::string ExpandWildcards(std::vector<std::string>* inputs, FileMatcher match);
