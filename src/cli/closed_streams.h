// Standard input and output closed before the start (`<&-`, `>&-`), however they are named: a
// closed stream is told as closed, before anything is read or written.
#pragma once
#include <string>

// Whether reading path ("-", or a name of standard input such as /dev/stdin) would read a
// standard input that was closed before the start.
bool ReadsClosedStandardInput(const std::string& path);

// Whether writing path ("-", or a name of standard output such as /dev/stdout) would write a
// standard output that was closed before the start.
bool WritesClosedStandardOutput(const std::string& path);
