// The ASCII character classes and case folding. One table holds the
// classes of the bytes 0 to 127; every other argument, EOF and the bytes
// 128 to 255 among them, is in no class and folds to itself.
#include <ctype.h>
#include <stdint.h>

namespace {

enum CharClass : uint8_t {
  UPPER = 1 << 0,
  LOWER = 1 << 1,
  DIGIT = 1 << 2,
  SPACE = 1 << 3,  // space, \t \n \v \f \r
  PUNCT = 1 << 4,
  CNTRL = 1 << 5,
  HEX = 1 << 6,    // 0-9 A-F a-f
  BLANK = 1 << 7,  // space and \t
};

constexpr uint32_t ASCII_SIZE = 128;

struct ClassTable {
  uint8_t of[ASCII_SIZE];
};

constexpr ClassTable build_class_table() {
  ClassTable t{};
  for (uint32_t c = 0; c < ASCII_SIZE; ++c) {
    uint8_t k = 0;
    if (c >= 'A' && c <= 'Z') k |= UPPER;
    if (c >= 'a' && c <= 'z') k |= LOWER;
    if (c >= '0' && c <= '9') k |= DIGIT | HEX;
    if ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) k |= HEX;
    if (c == ' ' || (c >= '\t' && c <= '\r')) k |= SPACE;
    if (c == ' ' || c == '\t') k |= BLANK;
    if (c < 32 || c == 127) k |= CNTRL;
    if (c > 32 && c < 127 && !(k & (UPPER | LOWER | DIGIT))) k |= PUNCT;
    t.of[c] = k;
  }
  return t;
}

constexpr ClassTable CLASS_TABLE = build_class_table();

static_assert(CLASS_TABLE.of[static_cast<uint8_t>('~')] == PUNCT, "tilde is punctuation");
static_assert(CLASS_TABLE.of[static_cast<uint8_t>('f')] == (LOWER | HEX), "f is a hex letter");

int in_class(int ch, uint8_t wanted) {
  if (ch < 0 || ch >= static_cast<int>(ASCII_SIZE)) return 0;
  return (CLASS_TABLE.of[ch] & wanted) != 0;
}

}  // namespace

extern "C" {

int isalnum(int ch) { return in_class(ch, UPPER | LOWER | DIGIT); }
int isalpha(int ch) { return in_class(ch, UPPER | LOWER); }
int isblank(int ch) { return in_class(ch, BLANK); }
int iscntrl(int ch) { return in_class(ch, CNTRL); }
int isdigit(int ch) { return in_class(ch, DIGIT); }
int isgraph(int ch) { return in_class(ch, UPPER | LOWER | DIGIT | PUNCT); }
int islower(int ch) { return in_class(ch, LOWER); }
int isprint(int ch) { return ch == ' ' || in_class(ch, UPPER | LOWER | DIGIT | PUNCT); }
int ispunct(int ch) { return in_class(ch, PUNCT); }
int isspace(int ch) { return in_class(ch, SPACE); }
int isupper(int ch) { return in_class(ch, UPPER); }
int isxdigit(int ch) { return in_class(ch, HEX); }
int tolower(int ch) { return isupper(ch) ? ch - 'A' + 'a' : ch; }
int toupper(int ch) { return islower(ch) ? ch - 'a' + 'A' : ch; }

}  // extern "C"
