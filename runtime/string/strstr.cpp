// strstr: the leftmost occurrence of the whole pattern, trying each start
// position from the left. An empty pattern is found at the text's start.
#include <string.h>

extern "C" char* strstr(const char* text, const char* pattern) {
  if (!text || !pattern) return nullptr;
  for (const char* start = text;; ++start) {
    size_t i = 0;
    while (pattern[i] && start[i] == pattern[i]) ++i;
    if (pattern[i] == 0) return const_cast<char*>(start);
    // The text ran out before the pattern matched: no later start can fit.
    if (start[i] == 0) return nullptr;
  }
}
