// Planning a run of several inputs, so that none of them reads what another writes and no output
// is written twice.
#include "consolidate/batch.h"

#include "consolidate/output_name.h"
#include "platform/path_identity.h"

namespace {

constexpr char kStandard[] = "-";
constexpr char kProposedEnd[] = "cons.obj";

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
  for (const std::string& input : inputs) {
    BatchEntry e;
    e.input = input;
    e.output = BatchOutput(input, output);
    plan.push_back(e);
    in.push_back(input == kStandard ? PathIdentity() : IdentifyPath(input.c_str()));
    out.push_back(e.output == kStandard ? PathIdentity() : IdentifyPath(e.output.c_str()));
  }
  for (size_t i = 0; i < plan.size(); ++i) {
    for (size_t j = 0; j < plan.size() && plan[i].step == BatchStep::Run; ++j) {
      if (j != i && SamePath(in[i], out[j])) {
        plan[i].step = BatchStep::LeftOut;
        plan[i].other = j;
      }
    }
  }
  for (size_t i = 0; i < plan.size(); ++i) {
    if (plan[i].step != BatchStep::Run) continue;
    const bool stream = in[i].exists && ((!in[i].regular && !in[i].folder) || in[i].device);
    if (output.empty() && plan[i].input != kStandard && stream) {
      plan[i].step = BatchStep::NotAFile;
      continue;
    }
    for (size_t k = 0; k < i; ++k) {
      if (plan[k].step != BatchStep::Run) continue;
      const bool sameInput = SamePath(in[i], in[k]);
      if (sameInput || SamePath(out[i], out[k])) {
        plan[i].step = sameInput ? BatchStep::SameInput : BatchStep::OutputTaken;
        plan[i].other = k;
        break;
      }
    }
  }
  return plan;
}
