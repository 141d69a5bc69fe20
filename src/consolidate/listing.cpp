// Keeping a file's figures and props as the filter meets its group lines.
#include "consolidate/listing.h"

#include "consolidate/human_parts.h"
#include "consolidate/messages.h"
#include "consolidate/text_hash.h"

namespace {

static_assert(kSeenBytes >= kLongestListedPart, "a human part name is always seen whole");

std::string Display(const SeenText& t) {
  std::string shown(t.shown, t.shownLen);
  return t.length > t.shownLen ? shown + kCutShort : shown;
}

// A key for the whole text: the hash, with the length folded in.
uint64_t Key(const SeenText& t) {
  return HashByte(t.hash ^ t.length, '\0');
}

void See(void* ctx, const SeenGroupLine& line) {
  Listing& l = *static_cast<Listing*>(ctx);
  ++l.groups;
  auto found = l.figureKeys.find(Key(line.figure));
  if (found == l.figureKeys.end()) {
    if (l.figures.size() == kListedFigures) {
      ++l.unlistedGroups;
      return;
    }
    found = l.figureKeys.emplace(Key(line.figure), l.figures.size()).first;
    l.figures.emplace_back();
    l.figures.back().text = Display(line.figure);
    l.propKeys.emplace_back();
  }
  ListedFigure& f = l.figures[found->second];
  ++f.groups;
  // A name longer than the shown length is longer than every human part name.
  const SeenText& part = line.part;
  if (part.length == part.shownLen && IsPart(l.parts, {part.shown, part.shownLen})) {
    ++f.human;
    return;
  }
  std::unordered_set<uint64_t>& keys = l.propKeys[found->second];
  if (keys.count(Key(part)) != 0) return;
  if (l.props == kListedProps) {
    ++f.unlistedProps;
    return;
  }
  keys.insert(Key(part));
  f.props.push_back(Display(part));
  ++l.props;
}

}  // namespace

GroupLineWatch ListingWatch(Listing* listing) {
  GroupLineWatch w;
  w.ctx = listing;
  w.seen = See;
  return w;
}
