// The inputs of one run and the outputs they will have, known before anything is read or
// written: an input that is another input's output is left out, a second input whose output
// another already has is refused, and an input that is no regular file gets no output beside it.
#pragma once
#include <string>
#include <vector>

enum class BatchStep {
  Run,
  LeftOut,      // the input is the output of the input `other` names: it is not read
  OutputTaken,  // its output is already the output of the input `other` names: refused, so
                // that the first output stays
  SameInput,    // it is the same file as the input `other` names: refused the same way
  NotAFile,     // the input is a pipe, device or socket and no output was named for it
};

struct BatchEntry {
  std::string input;   // as given; "-" is standard input
  std::string output;  // the output it gets; "-" is standard output
  BatchStep step = BatchStep::Run;
  size_t other = 0;  // for LeftOut and OutputTaken, the index of the other input
};

// The output an input gets: output when one is named, standard output for standard input, else
// the proposed name beside the input.
std::string BatchOutput(const std::string& input, const std::string& output);

// Plans a run of inputs, in their order; output is the one named (-o), or empty.
std::vector<BatchEntry> PlanBatch(const std::vector<std::string>& inputs,
                                  const std::string& output);
