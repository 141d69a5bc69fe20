// The core's face for the web page: the worker mounts the chosen files in the module's file
// system and calls these, and each answers with the core's values as JSON; the page turns them
// into words. The output leaves in chunks through the page's callback as the filter writes it.
#include <emscripten.h>

#include <string>

#include "consolidate/job.h"
#include "consolidate/listing.h"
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
      return "none";
    case JobFailure::Input:
      return "input";
    case JobFailure::Output:
      return "output";
    case JobFailure::Exists:
      return "exists";
    case JobFailure::SameFile:
      return "sameFile";
    case JobFailure::Scratch:
      return "scratch";
    case JobFailure::Memory:
      return "memory";
    case JobFailure::Stopped:
      return "stopped";
  }
  return "unknown";
}

const char* FailureName(PartListFailure failed) {
  switch (failed) {
    case PartListFailure::None:
      return "none";
    case PartListFailure::Unreadable:
      return "unreadable";
    case PartListFailure::BothStdin:
      return "bothStdin";
    case PartListFailure::TooLarge:
      return "tooLarge";
    case PartListFailure::BadLine:
      return "badLine";
    case PartListFailure::NoNames:
      return "noNames";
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

// Runs the job from the file at path to the page's callback, with the loaded part list when
// human parts are asked for. Returns the job's result: {failed, why, counts, bytesNotCopied,
// inputSize}, and, when the run rewrites every part without object lines (so that its filter
// sees every group line a listing does), the listing FigmergList would give: {..., listing}.
// The page then needs no second pass over the file.
EMSCRIPTEN_KEEPALIVE const char* FigmergConsolidate(const char* path, bool allParts, bool objects) {
  JobSpec spec;
  spec.input = path;
  spec.sink = Sink{nullptr, WriteOut};
  spec.options.allParts = allParts && !g_hasParts;
  spec.options.parts = ChosenParts();
  spec.options.objects = objects;
  Listing l;
  l.parts = ChosenParts();
  const GroupLineWatch watch = ListingWatch(&l);
  const bool listed = spec.options.allParts && !spec.options.objects;
  if (listed) spec.options.watch = &watch;
  const JobResult r = RunJob(spec, Events());
  g_answer.clear();
  AddResult(&g_answer, r, listed ? &l : nullptr);
  return g_answer.c_str();
}

// Lists the figures and props of the file at path, with the loaded part list. Returns
// {listing: {groups, figures: [{text, groups, human, props, unlistedProps}], unlistedGroups},
// result}, the result as FigmergConsolidate gives it.
EMSCRIPTEN_KEEPALIVE const char* FigmergList(const char* path) {
  Listing l;
  l.parts = ChosenParts();
  const JobResult r = ListJob(path, &l, Events());
  g_answer = "{";
  JsonKey(&g_answer, "listing");
  AddListing(&g_answer, l);
  JsonKey(&g_answer, "result");
  AddResult(&g_answer, r);
  return (g_answer += '}').c_str();
}

// Asks the running job to stop after the chunk it is reading: the worker calls it from the
// module's callbacks, the only moments it runs while a job does. The job then ends "stopped".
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
