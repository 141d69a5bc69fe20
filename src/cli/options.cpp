// Parsing figmerg-cli's arguments: options may stand anywhere, "--" ends them, and "-" alone is
// standard input.
#include "cli/options.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cli/closed_streams.h"
#include "cli/console_conventions.h"
#include "cli/exit_codes.h"
#include "cli/report.h"
#include "consolidate/messages.h"
#include "consolidate/part_list_file.h"
#include "platform/console.h"

namespace {

// Says a refusal in one of the shared formats, after the program's name.
template <typename... Values>
void SayRefusal(const char* format, Values... values) {
  Say(stderr, "figmerg-cli: %s\n", Formatted(format, values...).c_str());
}

// The long options, without their dashes: typed with one dash, each is a mistake to point out.
const char* const kLongOptions[] = {"all",    "human", "parts", "objects", "force",
                                    "output", "list",  "help",  "version"};

// Whether word begins with a long option's name, alone or followed by "=VALUE" or more.
bool BeginsLikeLongOption(const char* word) {
  for (const char* option : kLongOptions) {
    if (std::strncmp(word, option, std::strlen(option)) == 0) return true;
  }
  return false;
}

std::string Unknown(const char* a) {
  std::string error = std::string("unknown option ") + a;
  // "-objects" and "-output=x.obj" would otherwise be -o with the output "bjects" or
  // "utput=x.obj".
  if (a[1] != '-' && BeginsLikeLongOption(a + 1)) {
    error += std::string(" (did you mean -") + a + "?)";
  }
  return error;
}

}  // namespace

const char kUsage[] =
    "usage: figmerg-cli [--all | --human | --parts FILE] [--objects] [--force]\n"
    "                   [-o OUTPUT] INPUT...\n"
    "       figmerg-cli --list [--parts FILE] INPUT...\n"
    "\n"
    "Rewrites the body-part groups of a Poser .OBJ export so that each figure is\n"
    "one group.\n"
    "  --all          rewrite every part group (the default)\n"
    "  --human        rewrite only the groups named after human body parts\n"
    "  --parts FILE   as --human, with the part names listed in FILE, one a line\n"
    "                 (\"-\" reads the list from standard input)\n"
    "  --objects      one object per figure (and prop) in every reader: leave out a\n"
    "                 group line that repeats the last one written, and write an\n"
    "                 object line (o NAME) where each figure or prop begins\n"
    "  -f, --force    replace an output file that already exists (a device, a pipe\n"
    "                 or a descriptor is written to without it)\n"
    "  -o OUTPUT      the output file (\"-\" for standard output); one INPUT only;\n"
    "                 also -oOUTPUT and --output=OUTPUT\n"
    "  --list         show each figure's groups and props, write nothing\n"
    "  -h, --help     show this help\n"
    "  --version      show the version\n"
    "An INPUT of \"-\" reads standard input and writes standard output unless -o\n"
    "is given.\n"
    "Without -o, fig.obj is written to figcons.obj.\n"
    "Exit codes: 0 groups rewritten, 1 none rewritten (a copy was written),\n"
    "2 usage error or refusal, 3 a read or write failure.\n";

std::string ParseOptions(int argc, const char* const* argv, CliOptions* o) {
  bool sawAll = false;
  bool sawHuman = false;
  bool sawOutput = false;
  bool sawParts = false;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (kToolExpandsArguments && !optionsEnded && IsSlashHelp(a)) {
      o->help = true;
    } else if (optionsEnded || a[0] != '-' || std::strcmp(a, "-") == 0) {
      o->inputs.push_back(a);
    } else if (std::strcmp(a, "--") == 0) {
      optionsEnded = true;
    } else if (std::strcmp(a, "--all") == 0) {
      sawAll = true;
      o->allParts = true;
    } else if (std::strcmp(a, "--human") == 0) {
      sawHuman = true;
      o->allParts = false;
    } else if (std::strcmp(a, "--parts") == 0) {
      if (i + 1 >= argc) return "--parts needs a file name";
      if (sawParts) return "only one --parts, please";
      sawParts = true;
      o->partsFile = argv[++i];
      o->allParts = false;
      if (o->partsFile.empty()) return "the part list's name is empty";
    } else if (std::strcmp(a, "--objects") == 0) {
      o->objects = true;
    } else if (std::strcmp(a, "--force") == 0 || std::strcmp(a, "-f") == 0) {
      o->force = true;
    } else if (std::strcmp(a, "--list") == 0) {
      o->list = true;
    } else if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
      o->help = true;
    } else if (std::strcmp(a, "--version") == 0) {
      o->version = true;
    } else if (std::strcmp(a, "-o") == 0 || std::strcmp(a, "--output") == 0) {
      if (i + 1 >= argc) return std::string(a) + " needs a file name";
      if (sawOutput) return "only one -o, please";
      sawOutput = true;
      o->output = argv[++i];
      if (o->output.empty()) return "the output name is empty";
    } else if (std::strncmp(a, "--output=", sizeof "--output=" - 1) == 0 ||
               (std::strncmp(a, "-o", 2) == 0 && !BeginsLikeLongOption(a + 1))) {
      if (sawOutput) return "only one -o, please";
      sawOutput = true;
      o->output = a + (a[1] == '-' ? sizeof "--output=" - 1 : 2);
      if (o->output.empty()) return "the output name is empty";
    } else {
      return Unknown(a);
    }
  }
  if (o->help || o->version) return std::string();
  if (sawAll && sawHuman) return "--all or --human, not both";
  if (sawAll && sawParts) return "--parts chooses human parts: it takes no --all";
  if (o->inputs.empty()) return "no input file given";
  for (const std::string& in : o->inputs) {
    if (in.empty()) return "an input name is empty";
  }
  if (std::count(o->inputs.begin(), o->inputs.end(), "-") > 1) {
    return "standard input can be read once: only one -, please";
  }
  if (o->list && (sawOutput || o->force || sawAll || sawHuman || o->objects)) {
    return "--list writes nothing: it takes no -o, --force, --all, --human or --objects";
  }
  if (sawOutput && o->inputs.size() > 1) return "-o takes one input only";
  return std::string();
}

int LoadPartList(CliOptions* o) {
  if (o->partsFile.empty()) return kExitRewritten;
  const bool fromStdin = o->partsFile == "-";
  const bool meshFromStdin = std::find(o->inputs.begin(), o->inputs.end(), "-") != o->inputs.end();
  const std::string shown = fromStdin ? "standard input" : Shown(o->partsFile);
  const char* name = shown.c_str();
  if (ReadsClosedStandardInput(o->partsFile)) {
    Say(stderr, "figmerg-cli: can't read standard input: it is closed\n");
    return kExitIoFailure;
  }
  const PartListLoad load =
      LoadPartListFile(fromStdin ? nullptr : o->partsFile.c_str(), meshFromStdin, &o->parts);
  switch (load.failed) {
    case PartListFailure::None:
      return kExitRewritten;
    case PartListFailure::Unreadable:
      Say(stderr, "figmerg-cli: can't read %s: %s\n", name, load.why.c_str());
      return kExitIoFailure;
    case PartListFailure::BothStdin:
      Say(stderr, "figmerg-cli: the part list and the mesh can't both come from standard input\n");
      return kExitUsage;
    case PartListFailure::TooLarge:
      SayRefusal(kPartListTooLargeFormat, name, kPartListBytes / 1024);
      return kExitUsage;
    case PartListFailure::BadLine:
      SayRefusal(kPartListLineFormat, name, load.line, load.why.c_str());
      return kExitUsage;
    case PartListFailure::NoNames:
      SayRefusal(kPartListEmptyFormat, name);
      return kExitUsage;
  }
  return kExitUsage;
}

const PartList* ChosenParts(const CliOptions& o) {
  return o.partsFile.empty() ? nullptr : &o.parts;
}
