// The character classes over every byte and EOF, against member lists
// written out here from the ASCII table, and case folding of every value
// from -1 to 255 and a few beyond.
#include <ctype.h>
#include <stdint.h>
#include <string.h>

#include "harness.h"

namespace {

const char UPPER[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
const char LOWER[] = "abcdefghijklmnopqrstuvwxyz";
const char DIGITS[] = "0123456789";
const char PUNCT[] = "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
const char SPACE[] = " \t\n\v\f\r";
const char BLANK[] = " \t";
const char HEX[] = "0123456789ABCDEFabcdef";

// Both bounds matter: strchr finds the terminator when asked for 0, and it converts its argument
// to char, so 256 + 'A' would otherwise pass as 'A'.
bool member(int ch, const char* set) { return ch > 0 && ch < 256 && strchr(set, ch) != nullptr; }
bool control(int ch) { return (ch >= 0 && ch < 32) || ch == 127; }

// Pairs a library function with the independent rule it must agree with; a new class needs only a
// new row in the table.
struct ClassCase {
  const char* name;
  int (*classify)(int);
  bool (*expected)(int);
};

// clang-format off
const ClassCase CLASSES[] = {
    {"isupper", isupper, [](int c) { return member(c, UPPER); }},
    {"islower", islower, [](int c) { return member(c, LOWER); }},
    {"isalpha", isalpha, [](int c) { return member(c, UPPER) || member(c, LOWER); }},
    {"isdigit", isdigit, [](int c) { return member(c, DIGITS); }},
    {"isalnum", isalnum, [](int c) { return member(c, UPPER) || member(c, LOWER) || member(c, DIGITS); }},
    {"isxdigit", isxdigit, [](int c) { return member(c, HEX); }},
    {"ispunct", ispunct, [](int c) { return member(c, PUNCT); }},
    {"isspace", isspace, [](int c) { return member(c, SPACE); }},
    {"isblank", isblank, [](int c) { return member(c, BLANK); }},
    {"iscntrl", iscntrl, control},
    {"isgraph", isgraph, [](int c) { return member(c, UPPER) || member(c, LOWER) || member(c, DIGITS) || member(c, PUNCT); }},
    {"isprint", isprint, [](int c) { return c == ' ' || member(c, UPPER) || member(c, LOWER) || member(c, DIGITS) || member(c, PUNCT); }},
};
// clang-format on

void every_byte_in_every_class() {
  for (const ClassCase& k : CLASSES) {
    harness::context(k.name);
    int wrong = 0;
    for (int c = -1; c < 256; ++c) {
      // The C functions may return any nonzero value for a member, so the answer is reduced to a
      // bool before comparing.
      bool got = k.classify(c) != 0;
      // c is never -1000, so this check fails whenever it is reached. The count rises on
      // mismatches only, and past three per class they are counted but no longer reported singly.
      if (got != k.expected(c) && ++wrong <= 3) CHECK_EQ(c, -1000);  // names the byte
    }
    CHECK_EQ(wrong, 0);
  }
  // Values outside -1..255 are in no class (and must not be read as an index).
  harness::context("out of range");
  // The last entry is the lowest int, written as a subtraction because 0x80000000 would be an
  // unsigned literal.
  const int far[] = {-2, -129, 256, 1000, 0x7FFFFFFF, -0x7FFFFFFF - 1};
  for (int v : far)
    for (const ClassCase& k : CLASSES) CHECK_EQ(k.classify(v), 0);
  harness::context(nullptr);
}

void case_folding() {
  harness::context("tolower/toupper");
  int wrong = 0;
  for (int c = -1; c < 256; ++c) {
    // Zero is kept out because strchr would return the list's terminator for it; the test of *up
    // below rules out the same case.
    const char* up = c > 0 ? strchr(UPPER, c) : nullptr;
    const char* low = c > 0 ? strchr(LOWER, c) : nullptr;
    // Relies on both lists having the same order: 'D' is at offset 3 of UPPER, so LOWER[3], 'd',
    // is expected. Characters not in the list must come back unchanged.
    int want_lower = up && *up ? LOWER[up - UPPER] : c;
    int want_upper = low && *low ? UPPER[low - LOWER] : c;
    // Both directions share one counter, so at most three mismatches are reported singly over the
    // whole loop.
    if (tolower(c) != want_lower && ++wrong <= 3) CHECK_EQ(tolower(c), want_lower);
    if (toupper(c) != want_upper && ++wrong <= 3) CHECK_EQ(toupper(c), want_upper);
  }
  CHECK_EQ(wrong, 0);
  // A fold that looked only at the low byte would take this value, 321, for 'A' and change it.
  CHECK_EQ(tolower(256 + 'A'), 256 + 'A');
  CHECK_EQ(toupper(-200), -200);
  harness::context(nullptr);
}

}  // namespace

int main() {
  every_byte_in_every_class();
  case_folding();
  return harness::finish();
}
