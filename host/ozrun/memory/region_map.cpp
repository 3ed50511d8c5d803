/*
 * Keeps the regions in a map keyed by start address and free of overlaps, so a lookup finds its
 * first candidate in one tree search and then walks forward. A region's start must equal its key:
 * one that loses its front is re-inserted under the new start, while one that loses its tail is
 * shortened in place.
 */
#include "memory/region_map.h"

#include <iterator>

namespace ozrun {

void RegionMap::assign(const Region& region) {
  erase(region.start, region.end);
  by_start_.emplace(region.start, region);
}

void RegionMap::erase(uint64_t start, uint64_t end) {
  if (start >= end) return;
  auto it = by_start_.lower_bound(start);
  if (it != by_start_.begin()) {
    Region& before = std::prev(it)->second;
    if (before.end > start) {
      // Copied before the cut, because the tail needs the old end: erasing 0x3000-0x4000 from
      // 0x1000-0x6000 leaves 0x1000-0x3000 and adds 0x4000-0x6000.
      Region tail = before;
      before.end = start;
      if (tail.end > end) {
        // The range lies inside one region: split it in two.
        tail.start = end;
        by_start_.emplace(end, tail);
        return;
      }
    }
  }
  while (it != by_start_.end() && it->first < end) {
    Region rest = it->second;
    it = by_start_.erase(it);
    if (rest.end > end) {
      rest.start = end;
      by_start_.emplace(end, rest);
      return;
    }
  }
}

bool RegionMap::allows(uint64_t start, uint64_t end, uint8_t access) const {
  if (start >= end) return true;
  // One step back from upper_bound is the last region that starts at or below `start`.
  auto it = by_start_.upper_bound(start);
  if (it == by_start_.begin()) return false;
  --it;
  uint64_t at = start;
  for (; it != by_start_.end(); ++it) {
    const Region& r = it->second;
    // A gap before this region, or a region that refuses the access.
    if (r.start > at || r.end <= at || (r.access & access) != access) return false;
    at = r.end;
    if (at >= end) return true;
  }
  return false;
}

std::vector<Region> RegionMap::overlapping(uint64_t start, uint64_t end) const {
  std::vector<Region> found;
  if (start >= end) return found;
  auto it = by_start_.upper_bound(start);
  if (it != by_start_.begin() && std::prev(it)->second.end > start) --it;
  for (; it != by_start_.end() && it->first < end; ++it) found.push_back(it->second);
  return found;
}

}  // namespace ozrun
