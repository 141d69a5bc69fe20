// A fault switch in the file layers, for the tests: every file operation counts, and the
// chosen one fails as a full disk would, so a sweep from the first to the last proves each path.
// The features a file system may lack can be switched off too, so that the paths taken on such a
// file system are proved on any.
#pragma once

// What the safe output uses where the system offers it, and does without where it does not.
enum class FileFeature {
  UnnamedFiles,     // a new file with no name until it is complete
  ExclusiveRename,  // a rename that refuses to replace a file in one step
};

#ifdef FIGMERG_FILE_FAULTS

// Makes the nth file operation from now fail (1 = the next one); 0 switches faults off.
void FileFailNth(long long n);

// How many file operations ran since the last FileFailNth.
long long FileOperationCount();

// Called by the file layer before each operation: true, with errno set to ENOSPC, when this
// one is to fail.
bool FileFaultNow();

// Makes the file layers act as on a file system without feature (off = true), or as usual.
void FileFeatureOff(FileFeature feature, bool off);

// Whether feature is switched off.
bool FileFeatureIsOff(FileFeature feature);

#else

// The programs carry no fault switch: their file layers ask, and the answer is always no.
inline bool FileFaultNow() {
  return false;
}
inline bool FileFeatureIsOff(FileFeature) {
  return false;
}

#endif
