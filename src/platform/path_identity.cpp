// Comparing identities: the same on every system.
#include "platform/path_identity.h"

bool SamePath(const PathIdentity& a, const PathIdentity& b) {
  if (a.volume == 0 && a.file == 0) return false;
  return a.exists == b.exists && a.volume == b.volume && a.file == b.file && a.leaf == b.leaf;
}
