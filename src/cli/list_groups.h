// figmerg-cli --list: what a file's group lines say about its figures, so a user can choose
// between --all and --human before writing anything.
#pragma once
#include <cstddef>
#include <string>

// Figures and props listed; group lines of further ones are only counted and said, so that the
// listing's memory stays bounded (with names shown up to 200 bytes, under about 16 MiB).
constexpr size_t kListedFigures = 10000;
constexpr size_t kListedProps = 10000;  // over all figures

struct PartList;

// Lists the figures of the file at path ("-" for standard input) on standard output and returns
// an exit code. Human parts are those of parts, or of the built-in table when it is null.
int ListGroups(const std::string& path, const PartList* parts);
