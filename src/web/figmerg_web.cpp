// The core's face for the web page: the worker mounts a chosen part list in the module's file
// system, pushes the chosen file's chunks into a run as it reads them, and each call answers
// with the core's values as JSON; the page turns them into words. The output leaves in chunks
// through the page's callback as the filter writes it.
#include <emscripten.h>

#include <string>

#include "consolidate/job.h"
#include "consolidate/listing.h"
#include "consolidate/messages.h"
#include "consolidate/output_name.h"
#include "consolidate/part_list_file.h"
#include "web/json_text.h"

namespace {

constexpr size_t kNameBytes = 1024;  // a proposal for any name a browser hands over

PartList g_parts;         // the part list, kept from FigmergLoadParts to the runs that use it
bool g_hasParts = false;  // whether one is loaded
bool g_stop = false;      // asked for by FigmergStop, looked at after each chunk of the input
std::string g_answer;     // the text the last call returned

// The output and the progress go to the worker's script, which the module's caller supplies.
EM_JS(bool, WebWrite, (const char* buf, size_t len),
      { return Module.onOutput(HEAPU8.subarray(buf, buf + len)); });
EM_JS(void, WebProgress, (int percent), {
  if (Module.onProgress) Module.onProgress(percent);
});

bool WriteOut(void*, const char* buf, size_t len) {
  return WebWrite(buf, len);
}

// The page shows the whole percent read; the end it learns from the answer.
void ShowProgress(void*, int percent) {
  if (percent != kProgressEnded) WebProgress(percent);
}

bool StopAsked(void*) {
  return g_stop;
}

// Every input with a size reports its progress.
JobEvents Events() {
  g_stop = false;
  JobEvents events;
  events.progress = ShowProgress;
  events.stop = StopAsked;
  return events;
}

const PartList* ChosenParts() {
  return g_hasParts ? &g_parts : nullptr;
}

const char* FailureName(JobFailure failed) {
  switch (failed) {
    case JobFailure::None:
      return kFailedNone;
    case JobFailure::Input:
      return kFailedInput;
    case JobFailure::Output:
      return kFailedOutput;
    case JobFailure::Exists:
      return kFailedExists;
    case JobFailure::SameFile:
      return kFailedSameFile;
    case JobFailure::Scratch:
      return kFailedScratch;
    case JobFailure::Memory:
      return kFailedMemory;
    case JobFailure::Stopped:
      return kFailedStopped;
  }
  return "unknown";
}

const char* FailureName(PartListFailure failed) {
  switch (failed) {
    case PartListFailure::None:
      return kFailedNone;
    case PartListFailure::Unreadable:
      return kRefusedUnreadable;
    case PartListFailure::BothStdin:
      return kRefusedBothStdin;
    case PartListFailure::TooLarge:
      return kRefusedTooLarge;
    case PartListFailure::BadLine:
      return kRefusedBadLine;
    case PartListFailure::NoNames:
      return kRefusedNoNames;
  }
  return "unknown";
}

void AddFigure(std::string* json, const ListedFigure& f) {
  JsonKey(json, nullptr);
  *json += '{';
  JsonText(json, "text", f.text);
  JsonNumber(json, "groups", f.groups);
  JsonNumber(json, "human", f.human);
  JsonKey(json, "props");
  *json += '[';
  for (const std::string& prop : f.props) JsonText(json, nullptr, prop);
  *json += ']';
  JsonNumber(json, "unlistedProps", f.unlistedProps);
  *json += '}';
}

void AddListing(std::string* json, const Listing& l) {
  *json += '{';
  JsonNumber(json, "groups", l.groups);
  JsonKey(json, "figures");
  *json += '[';
  for (const ListedFigure& f : l.figures) AddFigure(json, f);
  *json += ']';
  JsonNumber(json, "unlistedGroups", l.unlistedGroups);
  *json += '}';
}

// The job's result; with listing, the listing the run gathered too.
void AddResult(std::string* json, const JobResult& r, const Listing* listing = nullptr) {
  *json += '{';
  JsonText(json, "failed", FailureName(r.failed));
  JsonText(json, "why", r.why);
  JsonKey(json, "counts");
  *json += '{';
  const ConsolidateResult& c = r.counts;
  JsonNumber(json, "rewritten", c.rewritten);
  JsonNumber(json, "figures", c.figures);
  JsonBool(json, "moreFigures", c.moreFigures);
  JsonNumber(json, "endMarkAt", c.endMarkAt);
  JsonBool(json, "bytesAfterEndMark", c.bytesAfterEndMark);
  JsonNumber(json, "objectLinesAdded", c.objectLinesAdded);
  JsonNumber(json, "groupLinesLeftOut", c.groupLinesLeftOut);
  *json += '}';
  JsonNumber(json, "bytesNotCopied", BytesNotCopied(r));
  JsonNumber(json, "inputSize", r.inputSize);
  if (listing != nullptr) {
    JsonKey(json, "listing");
    AddListing(json, *listing);
  }
  *json += '}';
}

// A run in progress: the job, and beside it, when the job's own filter does not see every
// group line, a listing's job that takes the same chunks, so that every run lists the file
// without a second pass over it.
struct WebRun {
  JobFeed* job = nullptr;
  JobFeed* lister = nullptr;
  bool listed = false;  // the job's filter itself gathers the listing
};
WebRun g_run;
Listing g_listing;
GroupLineWatch g_watch;
// Where the worker copies each chunk of the input before FigmergPush takes it.
char g_chunk[kInputChunkBytes * 4];

}  // namespace

extern "C" {

// Reads the part list at path for the runs that follow, or forgets it when path is empty.
// Returns {failed, line, why, names, maxBytes}: failed is "none" or the refusal, line the line
// it is about (from 1), names how many the list holds, maxBytes the largest list read.
EMSCRIPTEN_KEEPALIVE const char* FigmergLoadParts(const char* path) {
  g_parts = PartList();
  g_hasParts = false;
  PartListLoad load;
  if (path[0] != '\0') {
    load = LoadPartListFile(path, false, &g_parts);
    g_hasParts = load.failed == PartListFailure::None;
  }
  g_answer = "{";
  JsonText(&g_answer, "failed", FailureName(load.failed));
  JsonNumber(&g_answer, "line", static_cast<long long>(load.line));
  JsonText(&g_answer, "why", load.why);
  JsonNumber(&g_answer, "names", static_cast<long long>(g_parts.folded.size()));
  JsonNumber(&g_answer, "maxBytes", static_cast<long long>(kPartListBytes));
  return (g_answer += '}').c_str();
}

// Begins a run over an input of size bytes (-1: unknown) to the page's callback, with the loaded
// part list when human parts are asked for. The worker then pushes the input's chunks, each
// copied to FigmergChunk(), and ends the run with FigmergEnd.
EMSCRIPTEN_KEEPALIVE void FigmergBegin(double size, bool allParts, bool objects) {
  g_listing = Listing();
  g_listing.parts = ChosenParts();
  g_watch = ListingWatch(&g_listing);
  JobSpec spec;
  spec.sink = Sink{nullptr, WriteOut};
  spec.options.allParts = allParts && !g_hasParts;
  spec.options.parts = ChosenParts();
  spec.options.objects = objects;
  // A run that rewrites every part without object lines sees every group line a listing does.
  g_run.listed = spec.options.allParts && !spec.options.objects;
  if (g_run.listed) spec.options.watch = &g_watch;
  const long long inputSize = static_cast<long long>(size);
  g_run.job = JobBegin(spec, Events(), inputSize);
  g_run.lister = g_run.listed ? nullptr : JobBegin(ListingSpec(&g_watch), JobEvents(), inputSize);
}

// Where the worker puts the next chunk, of at most FigmergChunkBytes() bytes.
EMSCRIPTEN_KEEPALIVE char* FigmergChunk() {
  return g_chunk;
}

EMSCRIPTEN_KEEPALIVE size_t FigmergChunkBytes() {
  return sizeof g_chunk;
}

// Takes the n bytes at FigmergChunk() as the input's next chunk. False once the run wants no
// more: it failed, was stopped, or an end-of-file mark ended it.
EMSCRIPTEN_KEEPALIVE bool FigmergPush(size_t n) {
  if (g_run.lister != nullptr) JobPush(g_run.lister, g_chunk, n);
  return JobPush(g_run.job, g_chunk, n);
}

// Ends the run: inputFailed says the input could not be read to its end, why in the page's
// words. Returns the job's result: {failed, why, counts, bytesNotCopied, inputSize, listing},
// the listing being the figures and props: {groups, figures: [{text, groups, human, props,
// unlistedProps}], unlistedGroups}.
EMSCRIPTEN_KEEPALIVE const char* FigmergEnd(bool inputFailed, const char* why) {
  const JobResult r = JobEnd(g_run.job, inputFailed, why);
  JobResult listed;
  if (g_run.lister != nullptr) listed = JobEnd(g_run.lister, inputFailed, why);
  g_run = WebRun();
  g_answer.clear();
  // A listing the heap had no room for is no listing; the run's own result says the rest.
  AddResult(&g_answer, r, listed.failed == JobFailure::None ? &g_listing : nullptr);
  g_listing = Listing();
  return g_answer.c_str();
}

// Asks the running job to stop: the next chunk pushed is not taken, nothing more is written,
// and the job ends "stopped". The worker calls it between chunks, when the page asks.
EMSCRIPTEN_KEEPALIVE void FigmergStop() {
  g_stop = true;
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
