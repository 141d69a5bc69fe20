// The fault switch both file layers count their operations with.
#include "platform/file_faults.h"

#include <cerrno>

namespace {
long long g_failAt = 0;
long long g_operations = 0;
bool g_unnamedOff = false;
bool g_exclusiveRenameOff = false;

bool& Switch(FileFeature feature) {
  return feature == FileFeature::UnnamedFiles ? g_unnamedOff : g_exclusiveRenameOff;
}
}  // namespace

void FileFailNth(long long n) {
  g_failAt = n;
  g_operations = 0;
}

long long FileOperationCount() {
  return g_operations;
}

bool FileFaultNow() {
  ++g_operations;
  if (g_failAt == 0 || g_operations != g_failAt) return false;
  // As a full disk would say it; the Windows layer sets its own error code as well.
  errno = ENOSPC;
  return true;
}

void FileFeatureOff(FileFeature feature, bool off) {
  Switch(feature) = off;
}

bool FileFeatureIsOff(FileFeature feature) {
  return Switch(feature);
}
