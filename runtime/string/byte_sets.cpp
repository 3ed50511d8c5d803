// strspn, strcspn and strpbrk: scans against a set of bytes, given as a
// text whose terminator is not a member. A null text scans as empty and a
// null set counts as the empty set.
#include <stdint.h>
#include <string.h>

namespace {

struct ByteSet {
  uint32_t words[8];  // one bit per byte value
};

ByteSet make_set(const char* members) {
  ByteSet s{};
  if (!members) return s;
  for (const char* p = members; *p; ++p) {
    const auto b = static_cast<uint8_t>(*p);
    s.words[b >> 5] |= 1u << (b & 31);
  }
  return s;
}

bool contains(const ByteSet& s, char c) {
  const auto b = static_cast<uint8_t>(c);
  return (s.words[b >> 5] >> (b & 31)) & 1;
}

// The length of the leading run of text whose bytes are (or, with
// inside false, are not) in the set.
size_t run_length(const char* text, const char* members, bool inside) {
  if (!text) return 0;
  ByteSet s = make_set(members);
  size_t n = 0;
  while (text[n] && contains(s, text[n]) == inside) ++n;
  return n;
}

}  // namespace

extern "C" {

size_t strspn(const char* text, const char* accept) { return run_length(text, accept, true); }

size_t strcspn(const char* text, const char* reject) { return run_length(text, reject, false); }

char* strpbrk(const char* text, const char* accept) {
  if (!text) return nullptr;
  size_t n = run_length(text, accept, false);
  return text[n] ? const_cast<char*>(text + n) : nullptr;
}

}  // extern "C"
