// The buffer engine, built for the host as ozmos_vsnprintf, against the host
// C library's snprintf wherever the two are meant to agree: the flags '-',
// '0' and '+', widths (digits and non-negative '*'), precisions (digits, '.'
// alone, '*' of any sign) and the letters d i u x X s c and '%%', with sizes
// around the output's length. Left out are the engine's deliberate
// departures, which the ozmos test program checks instead: 'p', length
// modifiers, null texts, negative '*' widths, a precision of 0 with the value
// 0, width or flags on 'c', and '0' on 's' (undefined in ISO C).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

extern "C" int ozmos_vsnprintf(char* dest, size_t size, const char* format, va_list args);

namespace {

int ours(char* dest, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = ozmos_vsnprintf(dest, size, format, args);
  va_end(args);
  return n;
}

constexpr size_t BUF = 256;  // every generated output is far shorter
constexpr unsigned char CANARY = 0xA5;
constexpr size_t MAX_ARGS = 6;  // two directives of up to three arguments
constexpr int MAX_REPORTED = 20;

struct Argument {
  bool is_text;
  int value;
  const char* text;
};

struct Tally {
  int compared = 0;
  int failures = 0;
};

std::string show(const unsigned char* bytes, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = bytes[i];
    if (c >= 0x20 && c < 0x7f) {
      s += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      s += hex;
    }
  }
  return s;
}

// Both engines on canary-filled buffers of the same size; result and every
// buffer byte must agree.
template <typename... A>
void compare(Tally& t, const std::string& format, size_t size, A... a) {
  unsigned char mine[BUF], theirs[BUF];
  std::memset(mine, CANARY, BUF);
  std::memset(theirs, CANARY, BUF);
  int n_mine = ours(reinterpret_cast<char*>(mine), size, format.c_str(), a...);
  int n_theirs = std::snprintf(reinterpret_cast<char*>(theirs), size, format.c_str(), a...);
  ++t.compared;
  if (n_mine == n_theirs && std::memcmp(mine, theirs, BUF) == 0) return;
  if (++t.failures <= MAX_REPORTED) {
    size_t shown = std::min(BUF, size + 2);
    ADD_FAILURE() << "format \"" << format << "\" size " << size << ": ours " << n_mine << " \""
                  << show(mine, shown) << "\", host " << n_theirs << " \"" << show(theirs, shown)
                  << "\"";
  }
}

// Every size that matters around the output's length, and measuring alone.
template <typename... A>
void compare_sizes(Tally& t, const std::string& format, A... a) {
  int length = std::snprintf(nullptr, 0, format.c_str(), a..., 0);
  ASSERT_GE(length, 0);
  ASSERT_LT(static_cast<size_t>(length) + 8, BUF) << format;
  size_t len = static_cast<size_t>(length);
  const size_t sizes[] = {0, 1, 2, len / 2, len > 0 ? len - 1 : 0, len, len + 1, len + 2, BUF - 8};
  // The trailing 0 is an unused argument (ISO C ignores extra ones); it keeps
  // the host call from being a bare non-literal format.
  for (size_t size : sizes) compare(t, format, size, a..., 0);
  ++t.compared;
  int measured = ours(nullptr, 10, format.c_str(), a..., 0);
  if (measured != length && ++t.failures <= MAX_REPORTED) {
    ADD_FAILURE() << "format \"" << format << "\" null destination: ours " << measured << ", host "
                  << length;
  }
}

// Turns a runtime argument list into a call with matching types.
template <size_t Depth = 0, typename... A>
void dispatch(Tally& t, const std::string& format, const std::vector<Argument>& args, A... a) {
  if constexpr (Depth == MAX_ARGS) {
    compare_sizes(t, format, a...);
  } else {
    if (Depth == args.size()) {
      compare_sizes(t, format, a...);
    } else if (args[Depth].is_text) {
      dispatch<Depth + 1>(t, format, args, a..., args[Depth].text);
    } else {
      dispatch<Depth + 1>(t, format, args, a..., args[Depth].value);
    }
  }
}

// All orderings of up to three flags, widths and precisions on each integer
// letter, over values at the edges.
TEST(SnprintfDifferential, IntegerFlagsWidthsPrecisions) {
  std::vector<std::string> flag_runs = {""};
  for (size_t start = 0, end = 1; flag_runs.back().size() < 3;
       start = end, end = flag_runs.size()) {
    for (size_t i = start; i < end; ++i) {
      for (char f : std::string("-0+")) flag_runs.push_back(flag_runs[i] + f);
    }
  }
  const char* widths[] = {"", "1", "5", "12"};
  const char* precisions[] = {"", ".", ".0", ".1", ".3", ".12"};
  const int values[] = {0, 1, -1, 42, -42, 0xabc, INT32_MIN, INT32_MAX, 123456789};
  Tally t;
  for (const std::string& flags : flag_runs) {
    for (const char* width : widths) {
      for (const char* precision : precisions) {
        bool zero_precision =
            precision[0] == '.' && (precision[1] == '\0' || std::strcmp(precision, ".0") == 0);
        for (char letter : std::string("diuxX")) {
          std::string format = "[%" + flags + width + precision + letter + "]";
          for (int value : values) {
            if (value == 0 && zero_precision) continue;  // ISO prints no digit there
            compare_sizes(t, format, value);
          }
        }
      }
    }
  }
  EXPECT_EQ(t.failures, 0) << "of " << t.compared << " comparisons";
}

// Generated formats of one or two directives with literal text around them.
TEST(SnprintfDifferential, GeneratedFormats) {
  std::mt19937 rng(20240611);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const std::string literal_bytes = "abc XYZ-09|.*#lz";
  const char letters[] = {'d', 'i', 'u', 'x', 'X', 's', 'c', '%'};

  std::vector<std::string> texts;  // stable storage for the 's' arguments
  for (int i = 0; i < 64; ++i) {
    std::string s;
    int len = pick(0, 20);
    for (int j = 0; j < len; ++j) s += static_cast<char>(pick(0x20, 0x7e));
    texts.push_back(s);
  }
  auto integer_value = [&]() -> int {
    switch (pick(0, 5)) {
      case 0: return 0;
      case 1: return pick(-9, 9);
      case 2: return pick(-100000, 100000);
      case 3: return INT32_MIN;
      case 4: return INT32_MAX;
      default: return static_cast<int>(rng());
    }
  };

  Tally t;
  for (int iteration = 0; iteration < 40000; ++iteration) {
    std::string format;
    std::vector<Argument> args;
    auto add_literal = [&]() {
      int n = pick(0, 3);
      for (int i = 0; i < n; ++i) format += literal_bytes[pick(0, literal_bytes.size() - 1)];
    };
    add_literal();
    int directives = pick(1, 2);
    for (int k = 0; k < directives; ++k) {
      char letter = letters[pick(0, sizeof letters - 1)];
      format += '%';
      if (letter == '%') {
        format += '%';
        add_literal();
        continue;
      }
      bool is_char = letter == 'c';
      bool is_text = letter == 's';
      int flag_count = is_char ? 0 : pick(0, 3);
      for (int i = 0; i < flag_count; ++i) {
        char f = "-0+"[pick(0, 2)];
        if (f == '0' && is_text) f = '-';
        format += f;
      }
      if (!is_char) {
        switch (pick(0, 4)) {
          case 0:
          case 1: break;
          case 2:
          case 3: format += std::to_string(pick(1, 30)); break;
          default: format += '*'; args.push_back({false, pick(0, 30), nullptr});
        }
      }
      int precision = -1;  // the value in effect, -1 for none
      if (!is_char) {
        switch (pick(0, 5)) {
          case 0:
          case 1: break;
          case 2:
            format += '.';
            precision = 0;
            break;
          case 3:
          case 4:
            precision = pick(0, 15);
            format += "." + std::to_string(precision);
            break;
          default: {
            int p = pick(-3, 15);
            format += ".*";
            args.push_back({false, p, nullptr});
            precision = p < 0 ? -1 : p;
          }
        }
      }
      format += letter;
      if (is_text) {
        args.push_back({true, 0, texts[pick(0, texts.size() - 1)].c_str()});
      } else if (is_char) {
        args.push_back({false, pick(0, 255), nullptr});
      } else {
        int value = integer_value();
        if (value == 0 && precision == 0) value = 7;  // ISO prints no digit there
        args.push_back({false, value, nullptr});
      }
      add_literal();
    }
    dispatch(t, format, args);
    if (t.failures > MAX_REPORTED) break;
  }
  EXPECT_EQ(t.failures, 0) << "of " << t.compared << " comparisons";
}

// Past 2^32 - 1 characters the position wraps; a store there must still land
// inside the destination (the bare "position + 1 < size" test would allow one
// at offset 2^32 - 1).
TEST(SnprintfWrap, NoStoreOutsideAfterFourGigacharacters) {
  unsigned char buf[32];
  std::memset(buf, CANARY, sizeof buf);
  char* dest = reinterpret_cast<char*>(buf + 8);
  int n = ours(dest, 16, "%2147483647d%2147483647dxy", 0, 0);
  EXPECT_EQ(n, 0);  // 2^32 characters, as a wrapped 32-bit count
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(buf[i], CANARY) << "byte " << i << " before";
  for (size_t i = 24; i < sizeof buf; ++i) EXPECT_EQ(buf[i], CANARY) << "byte " << i << " after";
  EXPECT_EQ(dest[0], '\0');  // the terminator goes at the wrapped count
  for (size_t i = 1; i < 15; ++i) EXPECT_EQ(dest[i], ' ') << "byte " << i;
  EXPECT_EQ(buf[8 + 15], CANARY);  // position 15 is the size limit
}

}  // namespace
