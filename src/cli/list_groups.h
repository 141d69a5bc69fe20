// figmerg-cli --list: the listing the job makes, printed, so a user can choose between --all and
// --human before writing anything.
#pragma once
#include <string>

#include "consolidate/listing.h"

struct PartList;

// Lists the figures of the file at path ("-" for standard input) on standard output and returns
// an exit code. Human parts are those of parts, or of the built-in table when it is null.
int ListGroups(const std::string& path, const PartList* parts);
