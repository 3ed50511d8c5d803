// The buffer printf engine's grammar (snprintf, sprintf, vsnprintf,
// vsprintf), walked as runtime/stdio/vsnprintf.cpp walks it: '%', any run of
// the flags '-' '0' '+', a width ('*', after which no digits are read, or
// digits), a precision ('.' then '*', digits or nothing), at most one of the
// modifiers 'l' 'll' 'z' (read and ignored: every argument is one 32-bit
// word), and one of % c s d i u x X p. Any other byte in the letter's place
// prints as '%' and itself and takes no argument of its own.
#include "format_reading.h"

namespace format_check {

namespace {

bool is_flag(char c) { return c == '-' || c == '0' || c == '+'; }

}  // namespace

FormatReading read_buffer_printf(std::string_view f, std::string_view function) {
  FormatReading r;
  const std::string name(function);
  auto at = [&](size_t k) { return k < f.size() ? f[k] : '\0'; };
  size_t i = 0;
  while (i < f.size()) {
    if (f[i] != '%') {
      ++i;
      continue;
    }
    const size_t start = i++;
    const size_t first_star = r.args.size();
    bool flags = false, width_given = false, precision_given = false, modifier = false;
    while (is_flag(at(i))) {
      flags = true;
      ++i;
    }
    if (at(i) == '*') {
      r.args.push_back({ArgKind::INT32, {}, "the '*' width of"});
      width_given = true;
      ++i;
    } else {
      const size_t digits = i;
      while (is_digit(at(i))) ++i;
      width_given = i > digits;
    }
    if (at(i) == '.') {
      precision_given = true;
      ++i;
      if (at(i) == '*') {
        r.args.push_back({ArgKind::INT32, {}, "the '*' precision of"});
        ++i;
      } else {
        while (is_digit(at(i))) ++i;
      }
    }
    if (at(i) == 'l') {
      modifier = true;
      ++i;
      if (at(i) == 'l') ++i;
    } else if (at(i) == 'z') {
      modifier = true;
      ++i;
    }
    const bool ended = i >= f.size();
    const Span span{start, ended ? f.size() : i + 1};
    const std::string directive = quoted(f.substr(start, span.end - start));
    for (size_t k = first_star; k < r.args.size(); ++k) {
      r.args[k].directive = span;
      r.args[k].reader += " " + directive;
    }
    if (ended) {
      if (span.end == start + 1)
        r.findings.push_back({span, "'%' at the end of the format produces nothing"});
      else
        r.findings.push_back({span, "the format ends inside the directive " + directive +
                                        ": nothing is produced for it"});
      break;
    }
    const char letter = f[i++];
    const bool stars = r.args.size() > first_star;
    switch (letter) {
      case '%': break;
      case 'c':
        if (width_given || precision_given || flags)
          r.findings.push_back({span, directive + ": " + name +
                                          " ignores the flags, width and precision of %c: it "
                                          "produces one character"});
        r.args.push_back({ArgKind::INT32, span, directive});
        break;
      case 'p':
        if (width_given || precision_given || flags)
          r.findings.push_back(
              {span, directive + ": " + name + " ignores the flags, width and precision of %p"});
        r.args.push_back({ArgKind::POINTER, span, directive});
        break;
      case 's': r.args.push_back({ArgKind::TEXT, span, directive}); break;
      case 'd':
      case 'i':
      case 'u':
      case 'x':
      case 'X': r.args.push_back({ArgKind::INT32, span, directive}); break;
      default: {
        std::string lacks = missing_feature(letter, function);
        if (modifier && (letter == 'l' || letter == 'z'))
          lacks = name + " reads one length modifier only";
        r.findings.push_back(
            {span, directive + ": " + lacks + ": it produces " + quoted(std::string("%") + letter) +
                       " and takes no argument" + (stars ? " beyond its '*' ones" : "")});
        break;
      }
    }
  }
  return r;
}

}  // namespace format_check
