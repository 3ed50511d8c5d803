// The text functions of the string unit: lengths, comparisons, copying and
// appending, searching, duplicating and tokenising.
//
// Pointers from 1 to 4095 stand for texts in the null page. Under ozrun that
// page is not mapped, so a function that read through one would end the
// program: a row that passes with such a pointer proves it was not read.
#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "harness.h"
#include "stdlib/heap.h"

using ozmos::g_heap_used;
using ozmos::HEAP_SIZE;

namespace {

// Runs tables of inputs and exact expected results through the string functions, one test function
// per group, and main returns the harness's verdict. Each row names itself to the harness before
// its call, then checks the returned value and, where the function writes, the bytes of the whole
// buffer too. Three pieces of state outlive a call: the position strtok saves, the heap mark
// g_heap_used and errno. The strtok test without a text therefore comes first in main, and the
// duplication tests set the heap mark before each row. The helper here turns a small number into a
// pointer for the rows that must be answered without reading memory.
const char* page(uintptr_t value) { return reinterpret_cast<const char*>(value); }

// The largest size_t, used as a count that never ends the work itself. A function that formed text
// + count to find its end would wrap round with it. In lengths it also marks the row whose text
// strlen must not see.
constexpr size_t NO_LIMIT = static_cast<size_t>(-1);

// Rows of the comparison tables: two sides, the count for the counted
// functions, and the exact result.
struct ComparisonRow {
  const char* name;
  const char* left;
  const char* right;
  // Compared by value and not by sign: "ab" against "a" must give 98 - 0 = 98, so a function
  // answering plain 1 would fail the row.
  int result;
};

// As ComparisonRow, with the count handed on unchanged as the third argument. The two sides need
// no terminator as long as the count ends the comparison first.
struct CountedComparisonRow {
  const char* name;
  const char* left;
  const char* right;
  size_t count;
  int result;
};

// Must run before any other strtok call: s_next starts out null.
void strtok_before_any_text() {
  // With no text given yet there is nothing to continue, so both calls must answer null. The
  // second also passes null delimiters, which must not be read on this path.
  harness::context("strtok first call");
  CHECK(strtok(nullptr, ",") == nullptr);
  CHECK(strtok(nullptr, nullptr) == nullptr);
}

void lengths() {
  // Bytes after the terminator, or past a buffer without one, must not count.
  const char unterminated[] = {'a', 'b', 'c', 'd', 'e', 'f'};
  // One text measured by both functions. For "abc" with max 2 strlen gives 3 and strnlen gives 2,
  // so strnlen's result is the smaller of the length and max.
  struct Row {
    const char* name;
    const char* text;
    size_t max;
    size_t strlen_result;  // (size_t)-1: do not call strlen (no terminator)
    size_t strnlen_result;
  };
  // clang-format off
  const Row rows[] = {
      {"abc max 2", "abc", 2, 3, 2},
      {"abc max 3", "abc", 3, 3, 3},
      {"abc max 10", "abc", 10, 3, 3},
      {"abc max 0", "abc", 0, 3, 0},
      {"abc no limit", "abc", NO_LIMIT, 3, 3},
      {"empty", "", 5, 0, 0},
      {"stops at first terminator", "ab\0cd", 5, 2, 2},
      {"high bytes count", "\xFF\x80", 5, 2, 2},
      {"no terminator within max", unterminated, 4, NO_LIMIT, 4},
      {"null", nullptr, 5, 0, 0},
      {"page 1", page(1), 5, 0, 0},
      {"page 4095", page(4095), NO_LIMIT, 0, 0},
      {"max 0 on page 4095", page(4095), 0, 0, 0},
  };
  // clang-format on
  for (const Row& r : rows) {
    harness::context(r.name);
    // The null and page rows do go through strlen, so it must answer 0 for them just as strnlen
    // does. Only the array without a terminator is held back, since strlen would run past its end.
    if (r.strlen_result != NO_LIMIT) CHECK_UEQ(strlen(r.text), r.strlen_result);
    CHECK_UEQ(strnlen(r.text, r.max), r.strnlen_result);
  }
}

// Results are the difference of the first unequal bytes taken as unsigned: 0xFF against 'a' is 255
// - 97 = 158, where signed bytes would give -1 - 97 = -98. Pointers below 4096 are ranked without
// reading: they come before a real text, and two of them are ordered by address, so 5 against 7
// gives -1 and null against 4095 gives -1.
void ordered_comparisons() {
  // Tails after a common terminator differ, and must not be looked at.
  const char tail_x[] = "ab\0x";
  // With strncmp and count 4 the differing fourth bytes lie within the count, so the 0 expected
  // there shows that the common terminator ends the comparison before the count does.
  const char tail_y[] = "ab\0y";
  // Neither array has a terminator. Count 3 must stop after "abc" and give 0; count 4 reaches 'x'
  // - 'y' = -1, and nothing beyond that byte may be read.
  const char abc_x[] = {'a', 'b', 'c', 'x'};
  const char abc_y[] = {'a', 'b', 'c', 'y'};
  // One named array gives both sides the same address for certain. Two equal literals may or may
  // not share storage, so they can't stand in for this case.
  static const char same[] = "same";
  // clang-format off
  const ComparisonRow strcmp_rows[] = {
      {"abc abd", "abc", "abd", -1},
      {"abd abc", "abd", "abc", 1},
      {"ab a", "ab", "a", 98},
      {"a ab", "a", "ab", -98},
      {"0xFF a (unsigned)", "\xFF", "a", 158},
      {"a 0xFF", "a", "\xFF", -158},
      {"0x80 0x7F", "\x80", "\x7F", 1},
      {"underscore A", "_", "A", 30},
      {"equal copies", "abc", "abc", 0},
      {"empty empty", "", "", 0},
      {"empty a", "", "a", -97},
      {"common terminator", tail_x, tail_y, 0},
      {"same pointer", same, same, 0},
      {"null null", nullptr, nullptr, 0},
      {"null a", nullptr, "a", -1},
      {"a null", "a", nullptr, 1},
      {"5 7", page(5), page(7), -1},
      {"7 5", page(7), page(5), -1},
      {"5 5", page(5), page(5), 0},
      {"4095 a", page(4095), "a", -1},
      {"a 4095", "a", page(4095), 1},
      {"null 4095", nullptr, page(4095), -1},
  };
  // clang-format on
  for (const ComparisonRow& r : strcmp_rows) {
    harness::context(r.name);
    CHECK_EQ(strcmp(r.left, r.right), r.result);
  }

  // clang-format off
  const CountedComparisonRow strncmp_rows[] = {
      {"count 0 null", nullptr, "a", 0, 0},
      {"count 0 pages", page(5), page(7), 0, 0},
      {"count 0 differing", "a", "b", 0, 0},
      {"abc abd over 2", "abc", "abd", 2, 0},
      {"abc abd over 3", "abc", "abd", 3, -1},
      {"abc abd no limit", "abc", "abd", NO_LIMIT, -1},
      {"ab a over 5", "ab", "a", 5, 98},
      {"0xFF a", "\xFF", "a", 1, 158},
      {"common terminator", tail_x, tail_y, 4, 0},
      {"count bytes equal, no terminator", abc_x, abc_y, 3, 0},
      {"difference at count", abc_x, abc_y, 4, -1},
      {"same pointer", same, same, 4, 0},
      {"null null", nullptr, nullptr, 3, 0},
      {"null a", nullptr, "a", 3, -1},
      {"a null", "a", nullptr, 3, 1},
      {"5 7", page(5), page(7), 1, -1},
      {"7 5", page(7), page(5), 1, -1},
      {"5 5", page(5), page(5), 9, 0},
      {"a 4095", "a", page(4095), 2, 1},
  };
  // clang-format on
  for (const CountedComparisonRow& r : strncmp_rows) {
    harness::context(r.name);
    // A count of 0 outranks the pointer rules: pages 5 and 7 give 0 with count 0, but -1 with
    // count 1.
    CHECK_EQ(strncmp(r.left, r.right, r.count), r.result);
  }
}

// Letters fold to lower case before the subtraction, and this shows in the results: '_' against
// 'A' is 95 - 97 = -2, while folding to upper case would give 95 - 65 = 30. The characters '@',
// '[' and '`' border the letter ranges and catch a range that is one too wide. Bytes above 0x7F
// aren't folded, so 0xC0 against 0xE0 stays -32.
void folded_comparisons() {
  static const char same[] = "Same";
  // clang-format off
  const ComparisonRow strcasecmp_rows[] = {
      {"Hello hELLO", "Hello", "hELLO", 0},
      {"Hello hELLOz", "Hello", "hELLOz", -122},
      {"hELLOz Hello", "hELLOz", "Hello", 122},
      {"Z a", "Z", "a", 25},
      {"[ a", "[", "a", -6},
      {"underscore A", "_", "A", -2},
      {"@ and backquote not folded", "@", "`", -32},
      {"A..Z edges", "AZ", "az", 0},
      {"high bytes not folded", "\xC0", "\xE0", -32},
      {"0xFF a", "\xFF", "A", 158},
      {"same pointer", same, same, 0},
      {"null null", nullptr, nullptr, 0},
      {"null a", nullptr, "a", -1},
      {"a null", "a", nullptr, 1},
      {"null empty", nullptr, "", -1},
  };
  // clang-format on
  for (const ComparisonRow& r : strcasecmp_rows) {
    harness::context(r.name);
    CHECK_EQ(strcasecmp(r.left, r.right), r.result);
  }

  // The first three bytes differ only in case, so count 3 gives 0. Count 4 adds 'x' - 'y' = -1. As
  // there is no terminator, the count alone must stop the reading.
  const char abc_x[] = {'A', 'b', 'C', 'x'};
  const char abc_y[] = {'a', 'B', 'c', 'y'};
  // clang-format off
  const CountedComparisonRow strncasecmp_rows[] = {
      {"Hello hELLOz over 5", "Hello", "hELLOz", 5, 0},
      {"Hello hELLOz over 6", "Hello", "hELLOz", 6, -122},
      {"Z a", "Z", "a", NO_LIMIT, 25},
      {"[ a", "[", "a", 1, -6},
      {"count bytes equal, no terminator", abc_x, abc_y, 3, 0},
      {"difference at count", abc_x, abc_y, 4, -1},
      {"count 0 null", nullptr, "a", 0, 0},
      {"count 0 pages", page(5), page(7), 0, 0},
      {"same pointer in page", page(5), page(5), 3, 0},
      {"null null", nullptr, nullptr, 1, 0},
      {"null a", nullptr, "a", 1, -1},
      {"a null", "a", nullptr, 1, 1},
  };
  // clang-format on
  for (const CountedComparisonRow& r : strncasecmp_rows) {
    harness::context(r.name);
    CHECK_EQ(strncasecmp(r.left, r.right, r.count), r.result);
  }
}

// Copying and appending into a 16-byte buffer whose destination starts at
// offset 4; '#' bytes are canaries that must survive.
void copying_and_appending() {
  // Selects the call in the switch below. The strcpy and strcat rows carry a count of 0 that is
  // not passed on.
  enum Op { STRCPY, STRNCPY, STRCAT, STRNCAT };
  // The 'X' after the three counted bytes must not turn up in the buffer. With count 3 strncpy
  // writes just "cde", while strncat writes "cde" and then a terminator of its own, one byte more
  // than the count.
  const char no_terminator[] = {'c', 'd', 'e', 'X'};
  struct Row {
    const char* name;
    Op fn;
    // The old text "vwxyzvw" differs from what is copied, so each byte left alone is visible.
    // Copying "ab" with count 5 changes offsets 4 to 8 to 'a', 'b' and three zeros, and the "vw"
    // at offsets 9 and 10 must remain.
    const char* initial;  // 16 bytes: the buffer before the call
    const char* src;
    size_t count;
    const char* expected;  // 16 bytes: the buffer after the call
  };
  // clang-format off
  const Row rows[] = {
      {"strcpy", STRCPY, "####vwxyzvw\0####", "ab", 0, "####ab\0yzvw\0####"},
      {"strcpy empty", STRCPY, "####vwxyzvw\0####", "", 0, "####\0wxyzvw\0####"},
      {"strcpy null source", STRCPY, "####vwxyzvw\0####", nullptr, 0, "####\0wxyzvw\0####"},
      {"strncpy pads with 0", STRNCPY, "####vwxyzvw\0####", "ab", 5, "####ab\0\0\0vw\0####"},
      {"strncpy exact count", STRNCPY, "####vwxyzvw\0####", "abc", 3, "####abcyzvw\0####"},
      {"strncpy truncates", STRNCPY, "####vwxyzvw\0####", "abcdef", 3, "####abcyzvw\0####"},
      {"strncpy terminator fits", STRNCPY, "####vwxyzvw\0####", "abc", 4, "####abc\0zvw\0####"},
      {"strncpy null source", STRNCPY, "####vwxyzvw\0####", nullptr, 4, "####\0\0\0\0zvw\0####"},
      {"strncpy count 0", STRNCPY, "####vwxyzvw\0####", "ab", 0, "####vwxyzvw\0####"},
      {"strncpy reads count bytes", STRNCPY, "####vwxyzvw\0####", no_terminator, 3,
       "####cdeyzvw\0####"},
      {"strcat", STRCAT, "####ab\0#########", "cd", 0, "####abcd\0#######"},
      {"strcat onto empty", STRCAT, "####\0###########", "cd", 0, "####cd\0#########"},
      {"strcat empty", STRCAT, "####ab\0#########", "", 0, "####ab\0#########"},
      {"strcat null source", STRCAT, "####ab\0#########", nullptr, 0, "####ab\0#########"},
      {"strncat cuts at count", STRNCAT, "####ab\0#########", "cdef", 2, "####abcd\0#######"},
      {"strncat whole source", STRNCAT, "####ab\0#########", "cd", 5, "####abcd\0#######"},
      {"strncat count = length", STRNCAT, "####ab\0#########", "cdef", 4, "####abcdef\0#####"},
      {"strncat reads count bytes", STRNCAT, "####ab\0#########", no_terminator, 3,
       "####abcde\0######"},
      {"strncat count 0", STRNCAT, "####ab\0#########", "cd", 0, "####ab\0#########"},
      {"strncat null source", STRNCAT, "####ab\0#########", nullptr, 3, "####ab\0#########"},
  };
  // clang-format on
  for (const Row& r : rows) {
    harness::context(r.name);
    char buf[16];
    // Copied by index because the rows hold zero bytes in the middle, where a string copy would
    // stop. It also keeps the functions under test out of the setup.
    for (int i = 0; i < 16; ++i) buf[i] = r.initial[i];
    char* dest = buf + 4;
    char* got = nullptr;
    switch (r.fn) {
      case STRCPY: got = strcpy(dest, r.src); break;
      case STRNCPY: got = strncpy(dest, r.src, r.count); break;
      case STRCAT: got = strcat(dest, r.src); break;
      case STRNCAT: got = strncat(dest, r.src, r.count); break;
    }
    // All four functions answer the destination as it was passed, not the end of the written text.
    CHECK(got == dest);
    CHECK_BYTES(buf, 16, r.expected, 16);
  }

  // A null destination answers null; one in the null page is never written.
  harness::context("null destination");
  CHECK(strcpy(nullptr, "a") == nullptr);
  CHECK(strncpy(nullptr, "a", 3) == nullptr);
  CHECK(strcat(nullptr, "a") == nullptr);
  CHECK(strncat(nullptr, "a", 3) == nullptr);
  // Null wins even when there is nothing to append: a count of 0 does not turn the answer into
  // anything else.
  CHECK(strncat(nullptr, nullptr, 0) == nullptr);
  harness::context("destination in the null page");
  // The cast only makes the pointer fit the parameter type. Appending would first have to read the
  // destination to find its end, so the calls must recognise the address and hand it back before
  // any access.
  char* low = const_cast<char*>(page(4095));
  CHECK(strcat(low, "a") == low);
  CHECK(strncat(low, "a", 3) == low);
  CHECK(strncat(low, nullptr, 3) == low);
}

void searching() {
  enum Op { STRCHR, STRRCHR, STRSTR };
  static const char abca[] = "abca";
  // Split into pieces because a hex escape takes in every hex digit that follows: "\xE9a" would be
  // read as one escape. The bytes are 0xE9, 'a', 0xE9, 'b', which puts the first match at offset 0
  // and the last at offset 2.
  static const char high[] =
      "\xE9"
      "a\xE9"
      "b";
  static const char aab[] = "aab";
  // Searching for "ababc" matches four bytes at offset 0 and fails on the fifth. The match at
  // offset 2 overlaps that attempt, so a search that resumed after the failed bytes would miss it.
  static const char abababc[] = "abababc";
  static const char ab[] = "ab";
  static const char empty[] = "";
  static const char xabcab[] = "xabcab";
  // No match can have a negative offset, so -1 can't be confused with a match at the start of the
  // text, which is offset 0.
  constexpr int NONE = -1;
  struct Row {
    const char* name;
    Op fn;
    const char* text;
    // Only the low byte counts: 0x162 searches for 0x62, which is 'b', and -159 + 256 = 97
    // searches for 'a'. For the same reason 256 finds the terminator, as 0 does.
    int ch;
    const char* pattern;
    int offset;  // of the result from text, NONE for null
  };
  // clang-format off
  const Row rows[] = {
      {"strchr a", STRCHR, abca, 'a', nullptr, 0},
      {"strchr 0x162 is b", STRCHR, abca, 0x162, nullptr, 1},
      {"strchr c", STRCHR, abca, 'c', nullptr, 2},
      {"strchr 0 finds terminator", STRCHR, abca, 0, nullptr, 4},
      {"strchr 256 finds terminator", STRCHR, abca, 256, nullptr, 4},
      {"strchr absent", STRCHR, abca, 'z', nullptr, NONE},
      {"strchr high byte", STRCHR, high, 0xE9, nullptr, 0},
      {"strchr negative character", STRCHR, high, -23, nullptr, 0},  // low byte 0xE9
      {"strchr -159 is a", STRCHR, abca, -159, nullptr, 0},
      {"strchr empty text", STRCHR, empty, 'a', nullptr, NONE},
      {"strchr null text", STRCHR, nullptr, 'a', nullptr, NONE},
      {"strrchr a", STRRCHR, abca, 'a', nullptr, 3},
      {"strrchr b", STRRCHR, abca, 'b', nullptr, 1},
      {"strrchr 0 finds terminator", STRRCHR, abca, 0, nullptr, 4},
      {"strrchr 0x100 finds terminator", STRRCHR, abca, 0x100, nullptr, 4},
      {"strrchr absent", STRRCHR, abca, 'z', nullptr, NONE},
      {"strrchr high byte", STRRCHR, high, 0x1E9, nullptr, 2},
      {"strrchr null text", STRRCHR, nullptr, 0, nullptr, NONE},
      {"strstr aab ab", STRSTR, aab, 0, "ab", 1},
      {"strstr abababc ababc", STRSTR, abababc, 0, "ababc", 2},
      {"strstr ab abc", STRSTR, ab, 0, "abc", NONE},
      {"strstr whole text", STRSTR, ab, 0, "ab", 0},
      {"strstr at the end", STRSTR, xabcab, 0, "cab", 3},
      {"strstr leftmost", STRSTR, xabcab, 0, "ab", 1},
      {"strstr absent", STRSTR, xabcab, 0, "ba", NONE},
      {"strstr empty pattern", STRSTR, ab, 0, "", 0},
      {"strstr empty in empty", STRSTR, empty, 0, "", 0},
      {"strstr a in empty", STRSTR, empty, 0, "a", NONE},
      {"strstr null text", STRSTR, nullptr, 0, "a", NONE},
      {"strstr null pattern", STRSTR, ab, 0, nullptr, NONE},
  };
  // clang-format on
  for (const Row& r : rows) {
    harness::context(r.name);
    const char* got = nullptr;
    switch (r.fn) {
      case STRCHR: got = strchr(r.text, r.ch); break;
      case STRRCHR: got = strrchr(r.text, r.ch); break;
      case STRSTR: got = strstr(r.text, r.pattern); break;
    }
    // Handled apart so that no offset is added to a null text.
    if (r.offset == NONE) {
      CHECK(got == nullptr);
    } else {
      CHECK(got == r.text + r.offset);
    }
  }
}

// Expects the heap to hand out a 4-byte size word followed by the text, with the mark moved up to
// a multiple of 8. A null text gives null, whereas a pointer from 1 to 4095 gives a new empty
// string.
void duplicating() {
  // strndup must stop at count: the bytes after 'xyz' are no terminator.
  const char unterminated[] = {'x', 'y', 'z', 'w', 'v'};
  struct Row {
    const char* name;
    bool counted;  // strndup rather than strdup
    const char* text;
    size_t count;
    const char* copy;  // nullptr: the result is null
    // Text length plus terminator, without the size word or the rounding: 6 for "hello". It also
    // serves as the number of bytes compared in the copy.
    uint32_t block;    // the size word of the block
  };
  // clang-format off
  const Row rows[] = {
      {"strdup hello", false, "hello", 0, "hello", 6},
      {"strdup empty", false, "", 0, "", 1},
      {"strdup high bytes", false, "\xFF\x80", 0, "\xFF\x80", 3},
      {"strdup page 4095", false, page(4095), 0, "", 1},
      {"strdup page 1", false, page(1), 0, "", 1},
      {"strdup null", false, nullptr, 0, nullptr, 0},
      {"strndup hello 3", true, "hello", 3, "hel", 4},
      {"strndup hello 5", true, "hello", 5, "hello", 6},
      {"strndup hello 10", true, "hello", 10, "hello", 6},
      {"strndup hello no limit", true, "hello", NO_LIMIT, "hello", 6},
      {"strndup hello 0", true, "hello", 0, "", 1},
      {"strndup unterminated", true, unterminated, 3, "xyz", 4},
      {"strndup page 4095", true, page(4095), 5, "", 1},
      {"strndup page 4095 count 0", true, page(4095), 0, "", 1},
      {"strndup null", true, nullptr, 5, nullptr, 0},
      {"strndup null count 0", true, nullptr, 0, nullptr, 0},
  };
  // clang-format on
  for (const Row& r : rows) {
    harness::context(r.name);
    // Setting the mark anew gives each row the same known start, so the address of its block can
    // be worked out in advance.
    g_heap_used = 64;  // any earlier blocks are abandoned
    char* got = r.counted ? strndup(r.text, r.count) : strdup(r.text);
    if (!r.copy) {
      CHECK(got == nullptr);
      // A null result must leave the mark where it was, so the null text has to be noticed before
      // anything is allocated.
      CHECK_EQ(g_heap_used, 64);
      continue;
    }
    CHECK(got != nullptr);
    // The checks below read through got, so a null result ends the row here.
    if (!got) continue;
    // The block is the first one after the 64 bytes in use, and the only one.
    CHECK(got == reinterpret_cast<char*>(ozmos::g_heap + 64 + 4));
    CHECK_UEQ(*reinterpret_cast<uint32_t*>(got - 4), r.block);
    // Adding 11 is 4 for the size word and 7 for rounding up to 8. For "hello" 6 + 11 = 17 is cut
    // to 16 and the mark becomes 80; for "hel" 4 + 11 = 15 is cut to 8 and the mark becomes 72.
    CHECK_EQ(g_heap_used, 64 + ((r.block + 11) & ~7u));
    CHECK_BYTES(got, r.block, r.copy, r.block);
  }

  // A block the arena cannot serve: null, errno 12, nothing allocated.
  struct FullRow {
    const char* name;
    bool counted;
    const char* text;
    size_t count;
    bool fits;
  };
  // clang-format off
  const FullRow full_rows[] = {
      {"strdup fits the last 8", false, "abc", 0, true},
      {"strdup needs 16 of 8", false, "hello", 0, false},
      {"strndup fits the last 8", true, "hello", 3, true},
      {"strndup needs 16 of 8", true, "hello", 4, false},
  };
  // clang-format on
  for (const FullRow& r : full_rows) {
    harness::context(r.name);
    // Leaves 8 bytes, which is the limit for three characters: 3 + 1 + 4 = 8 fits exactly, while a
    // fourth makes 9 and rounds up to 16.
    g_heap_used = HEAP_SIZE - 8;
    // Cleared for each row, since an ENOMEM left by an earlier row would otherwise fail the next
    // one that fits.
    errno = 0;
    char* got = r.counted ? strndup(r.text, r.count) : strdup(r.text);
    CHECK_EQ(got != nullptr, r.fits);
    CHECK_EQ(errno, r.fits ? 0 : ENOMEM);
    CHECK_EQ(g_heap_used, r.fits ? HEAP_SIZE : HEAP_SIZE - 8);
  }
  // Empties the arena, which the last row leaves with only 8 bytes to spare.
  g_heap_used = 0;
}

// Each token's end is marked by overwriting one delimiter, and the next call goes on after it. In
// "  a,,b " the first token is at offset 2 and offset 3 becomes zero; the second call skips the
// comma at 4, finds the token at 5 and zeroes offset 6. The skipped comma stays in the text. Null
// or empty delimiters make all that remains one token, leading spaces included.
void tokenising() {
  constexpr int END = -1;  // strtok answers null
  struct Step {
    const char* delims;
    int offset;  // of the token in the text, or END
  };
  struct Row {
    const char* name;
    const char* text;  // copied into a buffer: strtok writes into it
    // Includes the final terminator, so "a," has size 3. The expected text relies on the literal's
    // own closing zero for its last byte.
    uint32_t size;     // bytes of text compared after the sequence
    uint32_t calls;
    Step steps[4];  // the first call passes the text, the others null
    const char* after;
  };
  // clang-format off
  const Row rows[] = {
      {"runs of delimiters", "  a,,b ", 8, 4, {{" ,", 2}, {" ,", 5}, {" ,", END}, {" ,", END}},
       "  a\0,b\0"},
      {"trailing delimiter", "a,", 3, 3, {{",", 0}, {",", END}, {",", END}}, "a\0"},
      {"only delimiters", ",,,", 4, 2, {{",", END}, {",", END}}, ",,,"},
      {"empty text", "", 1, 2, {{",", END}, {",", END}}, ""},
      {"no delimiter in text", "abc", 4, 2, {{",", 0}, {",", END}}, "abc"},
      {"null delimiters", " x y", 5, 2, {{nullptr, 0}, {nullptr, END}}, " x y"},
      {"empty delimiters", " x y", 5, 2, {{"", 0}, {"", END}}, " x y"},
      {"delimiters change between calls", "a,b c", 6, 4, {{",", 0}, {" ", 2}, {" ", 4}, {" ", END}},
       "a\0b\0c"},
      {"high byte delimiter", "a\xFF" "b", 4, 3, {{"\xFF", 0}, {"\xFF", 2}, {"\xFF", END}},
       "a\0b"},
      {"single token then null delimiters", "a b c", 6, 3, {{" ", 0}, {nullptr, 2}, {" ", END}},
       "a\0b c"},
  };
  // clang-format on
  for (const Row& r : rows) {
    harness::context(r.name);
    char buf[16];
    for (uint32_t i = 0; i < r.size; ++i) buf[i] = r.text[i];
    for (uint32_t i = 0; i < r.calls; ++i) {
      const Step& s = r.steps[i];
      // The delimiters belong to the call and not to the sequence, so a row may change them
      // between steps. Passing buf in the first step also drops whatever position the row before
      // left behind.
      char* got = strtok(i == 0 ? buf : nullptr, s.delims);
      if (s.offset == END) {
        CHECK(got == nullptr);
      } else {
        CHECK(got == buf + s.offset);
      }
    }
    CHECK_BYTES(buf, r.size, r.after, r.size);
  }

  // A new text abandons the one in progress.
  harness::context("new text restarts");
  // Both are writable arrays, as strtok stores zeros in them. Only the first comma of this one may
  // be replaced, because the later calls go on in the second text.
  char first[] = "a,b,c";
  char second[] = "x,y";
  CHECK(strtok(first, ",") == first);
  CHECK(strtok(second, ",") == second);
  CHECK(strtok(nullptr, ",") == second + 2);
  CHECK(strtok(nullptr, ",") == nullptr);
  CHECK_BYTES(first, 6, "a\0b,c", 6);
}

}  // namespace

int main() {
  strtok_before_any_text();
  lengths();
  ordered_comparisons();
  folded_comparisons();
  copying_and_appending();
  searching();
  duplicating();
  tokenising();
  return harness::finish();
}
