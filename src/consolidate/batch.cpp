// Planning a run of several inputs, so that none of them reads what another writes and no output
// is written twice.
#include "consolidate/batch.h"

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>

#include "consolidate/output_name.h"
#include "platform/path_identity.h"

namespace {

constexpr char kStandard[] = "-";
constexpr char kProposedEnd[] = "cons.obj";
constexpr size_t kNone = static_cast<size_t>(-1);

// What SamePath compares, as a key: a run of many thousand inputs (find -exec figmerg-cli {} +)
// is planned by looking each identity up once, not by comparing every pair.
struct IdentityKey {
  bool exists;
  uint64_t volume;
  uint64_t file;
  std::string leaf;
  bool operator==(const IdentityKey& o) const {
    return exists == o.exists && volume == o.volume && file == o.file && leaf == o.leaf;
  }
};

struct IdentityHash {
  size_t operator()(const IdentityKey& k) const {
    size_t h = std::hash<std::string>()(k.leaf);
    for (uint64_t part : {k.volume, k.file, static_cast<uint64_t>(k.exists)}) {
      h ^= std::hash<uint64_t>()(part) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    }
    return h;
  }
};

// Whether SamePath can ever find the identity: one that is not known is no other's.
bool Known(const PathIdentity& id) {
  return id.volume != 0 || id.file != 0;
}

// The first two indexes noted for each identity: enough to find the first that is not a given
// one.
class FirstTwo {
 public:
  void Note(const PathIdentity& id, size_t index) {
    if (!Known(id)) return;
    auto slot = first_.emplace(Key(id), std::make_pair(index, kNone)).first;
    if (slot->second.first != index && slot->second.second == kNone) slot->second.second = index;
  }
  // The first index noted for id other than except, if any.
  bool FirstOtherThan(const PathIdentity& id, size_t except, size_t* index) const {
    if (!Known(id)) return false;
    const auto slot = first_.find(Key(id));
    if (slot == first_.end()) return false;
    *index = slot->second.first != except ? slot->second.first : slot->second.second;
    return *index != kNone;
  }

 private:
  static IdentityKey Key(const PathIdentity& id) {
    return IdentityKey{id.exists, id.volume, id.file, id.leaf};
  }
  std::unordered_map<IdentityKey, std::pair<size_t, size_t>, IdentityHash> first_;
};

}  // namespace

std::string BatchOutput(const std::string& input, const std::string& output) {
  if (!output.empty()) return output;
  if (input == kStandard) return kStandard;
  std::string out(input.size() + sizeof kProposedEnd, '\0');
  ProposeOutputName(input.c_str(), &out[0], out.size());
  out.resize(out.find('\0'));
  return out;
}

std::vector<BatchEntry> PlanBatch(const std::vector<std::string>& inputs,
                                  const std::string& output) {
  std::vector<BatchEntry> plan;
  std::vector<PathIdentity> in;
  std::vector<PathIdentity> out;
  plan.reserve(inputs.size());
  in.reserve(inputs.size());
  out.reserve(inputs.size());
  for (const std::string& input : inputs) {
    BatchEntry e;
    e.input = input;
    e.output = BatchOutput(input, output);
    in.push_back(input == kStandard ? PathIdentity() : IdentifyPath(input.c_str()));
    out.push_back(e.output == kStandard ? PathIdentity() : IdentifyPath(e.output.c_str()));
    plan.push_back(std::move(e));
  }
  // An input is left out when it is the output of any other input: the first such one.
  FirstTwo outputs;
  for (size_t j = 0; j < plan.size(); ++j) outputs.Note(out[j], j);
  for (size_t i = 0; i < plan.size(); ++i) {
    size_t j = 0;
    if (outputs.FirstOtherThan(in[i], i, &j)) {
      plan[i].step = BatchStep::LeftOut;
      plan[i].other = j;
    }
  }
  // Of the inputs that run, each is refused when an earlier one that runs is the same file or
  // has the same output: the first such one.
  FirstTwo runInputs;
  FirstTwo runOutputs;
  for (size_t i = 0; i < plan.size(); ++i) {
    if (plan[i].step != BatchStep::Run) continue;
    const bool stream = in[i].exists && ((!in[i].regular && !in[i].folder) || in[i].device);
    if (output.empty() && plan[i].input != kStandard && stream) {
      plan[i].step = BatchStep::NotAFile;
      continue;
    }
    size_t sameInput = 0;
    size_t sameOutput = 0;
    const bool hasSameInput = runInputs.FirstOtherThan(in[i], i, &sameInput);
    const bool hasSameOutput = runOutputs.FirstOtherThan(out[i], i, &sameOutput);
    if (hasSameInput && (!hasSameOutput || sameInput <= sameOutput)) {
      plan[i].step = BatchStep::SameInput;
      plan[i].other = sameInput;
    } else if (hasSameOutput) {
      plan[i].step = BatchStep::OutputTaken;
      plan[i].other = sameOutput;
    } else {
      runInputs.Note(in[i], i);
      runOutputs.Note(out[i], i);
    }
  }
  return plan;
}
