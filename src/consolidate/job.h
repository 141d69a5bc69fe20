// One consolidation from an input to an output, the same behind every front end: it opens both,
// watches the input for progress, runs the filter, puts the output in place or abandons it, and
// returns what happened as a value. Each front end only turns that value into its own words;
// the listing runs through it too.
#pragma once
#include <string>

#include "consolidate/consolidate.h"
#include "platform/safe_output.h"

struct JobSpec {
  const char* input = nullptr;   // a path; null reads standard input
  const char* output = nullptr;  // a path; null writes standard output, unless sink is given
  // The caller's own place for the output (the web page's): when its write is set, the output
  // goes there and output is not looked at.
  Sink sink{};
  Existing existing = Existing::Replace;
  ConsolidateOptions options;
};

// What stopped a job; the output is then abandoned and whatever stood at its target is as it was.
enum class JobFailure {
  None,
  Input,     // the input could not be opened, read or closed
  Output,    // the output could not be made, written or put in place
  Exists,    // a file stood at the output's target, which Existing::Keep keeps
  SameFile,  // the output is written straight into the file that is the input
  Scratch,   // the scratch file for an over-long stretch of a line failed
  Memory,    // the heap had no room
  Stopped,   // the front end asked the job to stop
};

struct JobResult {
  JobFailure failed = JobFailure::None;
  std::string why;           // the system's reason, for Input, Output and Scratch
  ConsolidateResult counts;  // what the filter did, with the end-of-file mark it met
  long long inputSize = -1;  // bytes, or -1 when the input has no size (a pipe)
};

// How many input bytes followed an end-of-file mark and were not copied: 0 when none did, -1
// when some did but the input's size does not tell how many.
long long BytesNotCopied(const JobResult& r);

// What the front end hears while the job runs; every member may be left empty.
constexpr int kProgressEnded = -1;
struct JobEvents {
  void* ctx = nullptr;
  // Inputs of a known size of at least this many bytes report progress.
  long long progressFromBytes = 0;
  // The whole percent of the input read, each time it changes; kProgressEnded once at the end
  // when any was reported, however the job ends.
  void (*progress)(void* ctx, int percent) = nullptr;
  // Between the chunks of the input, on the job's thread.
  void (*alive)(void* ctx) = nullptr;
  // After each chunk: true stops the job before it writes anything more, and the output is
  // abandoned.
  bool (*stop)(void* ctx) = nullptr;
};

JobResult RunJob(const JobSpec& spec, const JobEvents& events);

// The same job with its input pushed in by the caller, chunk by chunk (the web page's worker is
// handed its file's chunks): spec.input is not looked at, and the caller owns the input. RunJob is
// this feed driven by a read loop, so each front end gets the same failures and reports.
struct JobFeed;

// Opens the output; inputSize is the input's size in bytes, or -1 when it has none. The job is
// always ended with JobEnd, even when it failed at once (JobPush then takes nothing); null is a
// job the heap had no room for, which JobPush and JobEnd take too.
JobFeed* JobBegin(const JobSpec& spec, const JobEvents& events, long long inputSize);

// The next n bytes of the input, which need not outlive the call; the events are told as for a
// read of RunJob's. False once the job wants no more: it failed, was stopped, or the filter has
// all it needs.
bool JobPush(JobFeed* feed, const char* p, size_t n);

// Ends the job and frees the feed: the output is put in place or abandoned. inputFailed says
// that the input stopped with an error, why being the reason told.
JobResult JobEnd(JobFeed* feed, bool inputFailed, const char* why);

// What a listing's job takes, watch then telling of the group lines (it must outlive the job).
JobSpec ListingSpec(const GroupLineWatch* watch);

// Whether the file at path opens for reading now: a front end's look before it asks anything
// more. False with the system's reason in *why (a folder, a missing file, one the user may not
// read). The file is closed again; the job opens it afresh.
bool InputOpens(const char* path, std::string* why);

struct Listing;

// Lists the figures and props of input (null: standard input) into listing, whose parts say
// which are human parts, through the same job: the same reading, progress, stop and failures,
// with nothing written.
JobResult ListJob(const char* input, Listing* listing, const JobEvents& events);
