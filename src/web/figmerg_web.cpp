// The core's face for the web page. The worker mounts the chosen files in the module's file
// system and calls these; the output leaves in chunks through the page's callback as the filter
// writes it, and figmerg-cli's part list loading and listing do the rest unchanged.
#include <emscripten.h>

#include <string>

#include "cli/list_groups.h"
#include "cli/options.h"
#include "consolidate/consolidate.h"
#include "consolidate/output_name.h"
#include "platform/file_io.h"

namespace {

constexpr size_t kNameBytes = 1024;  // a proposal for any name a browser hands over

CliOptions g_options;  // the part list, kept from FigmergLoadParts to the runs that use it
std::string g_answer;  // the text the last call returned
std::string g_reason;  // the system's reason for the last run's failure

struct Counted {
  Source inner;
  long long done;
};

// The output and the progress go to the worker's script, which the module's caller supplies.
EM_JS(bool, WebWrite, (const char* buf, size_t len),
      { return Module.onOutput(HEAPU8.subarray(buf, buf + len)); });
EM_JS(void, WebProgress, (double done), { Module.onProgress(done); });

long long ReadCounting(void* ctx, char* buf, size_t cap) {
  Counted* c = static_cast<Counted*>(ctx);
  const long long n = c->inner.read(c->inner.ctx, buf, cap);
  if (n > 0) {
    c->done += n;
    WebProgress(static_cast<double>(c->done));
  }
  return n;
}

bool WriteOut(void*, const char* buf, size_t len) {
  return WebWrite(buf, len);
}

void AddField(const char* name, long long value) {
  g_answer += g_answer.empty() ? "{" : ",";
  g_answer += std::string("\"") + name + "\":" + std::to_string(value);
}

void AddFlag(const char* name, bool value) {
  g_answer += g_answer.empty() ? "{" : ",";
  g_answer += std::string("\"") + name + "\":" + (value ? "true" : "false");
}

}  // namespace

extern "C" {

// Reads the part list at path as figmerg-cli's --parts does, or forgets it when path is empty.
// Returns figmerg-cli's exit code; what is wrong with the file has gone to standard error.
EMSCRIPTEN_KEEPALIVE int FigmergLoadParts(const char* path) {
  g_options = CliOptions();
  g_options.partsFile = path;
  return LoadPartList(&g_options);
}

// Runs the filter from the file at path to the page's callback. Returns the result as JSON; on
// a failure FigmergReason() holds the system's reason.
EMSCRIPTEN_KEEPALIVE const char* FigmergConsolidate(const char* path, bool allParts, bool objects) {
  g_answer.clear();
  g_reason.clear();
  FileHandle* input = FileOpenRead(path);
  if (input == nullptr) {
    g_reason = FileError();
    AddFlag("openFailed", true);
    return (g_answer += "}").c_str();
  }
  ConsolidateOptions options;
  options.allParts = allParts && g_options.partsFile.empty();
  options.parts = ChosenParts(g_options);
  options.objects = objects;
  Counted counted{FileSource(input), 0};
  const ConsolidateResult r =
      Consolidate(Source{&counted, ReadCounting}, Sink{nullptr, WriteOut}, options);
  // The filter's own failure keeps its reason; a failed close gives one only when it is the first.
  g_reason = FileError();
  const bool closed = FileClose(input);
  if (!closed && !r.readFailed && !r.writeFailed) g_reason = FileError();
  const bool readFailed = r.readFailed || !closed;
  if (!readFailed && !r.writeFailed) g_reason.clear();
  AddField("rewritten", r.rewritten);
  AddField("figures", r.figures);
  AddFlag("moreFigures", r.moreFigures);
  AddFlag("readFailed", readFailed && !r.writeFailed);
  AddFlag("writeFailed", r.writeFailed && !r.scratchFailed);
  AddFlag("scratchFailed", r.scratchFailed);
  AddField("endMarkAt", r.endMarkAt);
  AddFlag("bytesAfterEndMark", r.bytesAfterEndMark);
  return (g_answer += "}").c_str();
}

// The reason kept apart from the JSON, as it is the system's text.
EMSCRIPTEN_KEEPALIVE const char* FigmergReason() {
  return g_reason.c_str();
}

// Prints figmerg-cli --list's listing of the file at path, with the loaded part list, and
// returns its exit code.
EMSCRIPTEN_KEEPALIVE int FigmergList(const char* path) {
  return ListGroups(path, ChosenParts(g_options));
}

EMSCRIPTEN_KEEPALIVE bool FigmergIsObj(const char* name) {
  return HasObjEnding(name);
}

// The output name the other programs propose for an input name.
EMSCRIPTEN_KEEPALIVE const char* FigmergProposal(const char* name) {
  char proposal[kNameBytes];
  g_answer = ProposeOutputName(name, proposal, sizeof proposal) ? proposal : "";
  return g_answer.c_str();
}

}  // extern "C"
