// figmerg-cli's job for one input: the output name, the refusal to replace without --force, the
// filter, the safe replacement of the output, and the report.
#pragma once
#include <string>

#include "cli/options.h"

// Whether the run writes data to standard output: an input "-" without -o, or -o naming standard
// output. Every report then goes to standard error.
bool DataOnStdout(const CliOptions& o);

// Consolidates in ("-" for standard input) as o says, reports on standard output and standard
// error, and returns the exit code for this input.
int ConsolidatePath(const std::string& in, const CliOptions& o);

// Consolidates every input of o, in order, as one run: an input that is another's output is left
// out with a note, and one whose output another input already has, or that is no regular file
// and has no -o, is refused. Returns the highest exit code met.
int ConsolidateAll(const CliOptions& o);
