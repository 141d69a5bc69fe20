#include "cli/closed_streams.h"

#include "platform/console.h"

bool ReadsClosedStandardInput(const std::string& path) {
  if (!StandardStreamWasClosed(StandardStream::Input)) return false;
  return path == "-" || PathIsStandardInput(path.c_str());
}

bool WritesClosedStandardOutput(const std::string& path) {
  if (!StandardStreamWasClosed(StandardStream::Output)) return false;
  return path == "-" || PathIsStandardOutput(path.c_str());
}
