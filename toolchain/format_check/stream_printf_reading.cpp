// The stream printf engine's grammar (printf, fprintf, vfprintf), walked as
// runtime/stdio/vfprintf.cpp walks it: '%', a width ('*' or digits), a
// precision ('.' then '*', digits or nothing), 'l' (no effect) or 'll'
// (64-bit d i u x p), and one of % c s d i u x p. There are no flags: any
// other byte in the letter's place prints as '%' and itself and takes no
// argument of its own, and a leading '0' is a width digit.
#include "format_reading.h"

namespace format_check {

namespace {

struct Walk {
  std::string_view format;
  std::string_view function;
  FormatReading reading;

  void find(Span where, std::string message) { reading.findings.push_back({where, message}); }
  void take(ArgKind kind, Span directive, std::string reader) {
    reading.args.push_back({kind, directive, reader});
  }
};

// Reads the directive at `start` (a '%'); returns the offset after it, or
// the format's size when the format ends inside it.
size_t read_directive(Walk& w, size_t start) {
  const std::string_view f = w.format;
  const std::string name(w.function);
  size_t i = start + 1;
  auto at = [&](size_t k) { return k < f.size() ? f[k] : '\0'; };
  // The directive's span is only known at its end; '*' arguments are noted
  // now and their span mended after.
  const size_t first_star = w.reading.args.size();
  bool stars = false;
  bool width_given = false, precision_given = false, zero_lead = false, wide = false;
  if (at(i) == '*') {
    w.take(ArgKind::INT32, {start, start}, "the '*' width of");
    stars = width_given = true;
    ++i;
  } else {
    zero_lead = at(i) == '0';
    while (is_digit(at(i))) ++i;
    width_given = i > start + 1;
  }
  if (at(i) == '.') {
    precision_given = true;
    ++i;
    if (at(i) == '*') {
      w.take(ArgKind::INT32, {start, start}, "the '*' precision of");
      stars = true;
      ++i;
    } else {
      while (is_digit(at(i))) ++i;
    }
  }
  if (at(i) == 'l') {
    ++i;
    if (at(i) == 'l') {
      wide = true;
      ++i;
    }
  }
  if (i >= f.size()) {
    const Span whole{start, f.size()};
    for (size_t k = first_star; k < w.reading.args.size(); ++k) {
      w.reading.args[k].directive = whole;
      w.reading.args[k].reader += " " + quoted(f.substr(start));
    }
    if (i == start + 1)
      w.find(whole, "'%' at the end of the format prints nothing");
    else
      w.find(whole, "the format ends inside the directive " + quoted(f.substr(start)) +
                        ": nothing is printed for it");
    return f.size();
  }
  const char letter = f[i++];
  const Span span{start, i};
  const std::string directive = quoted(f.substr(start, i - start));
  for (size_t k = first_star; k < w.reading.args.size(); ++k) {
    w.reading.args[k].directive = span;
    w.reading.args[k].reader += " " + directive;
  }
  switch (letter) {
    case '%': return i;
    case 'c':
      if (width_given || precision_given)
        w.find(span, directive + ": " + name +
                         " ignores the width and precision of %c: it prints one byte");
      w.take(ArgKind::INT32, span, directive);
      return i;
    case 's':
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'p': {
      if (zero_lead && letter != 's')
        w.find(span, directive + ": a leading '0' is a width digit in " + name +
                         ", not zero padding: it pads with spaces");
      ArgKind kind = wide ? ArgKind::INT64 : ArgKind::INT32;
      if (letter == 's') kind = ArgKind::TEXT;
      if (letter == 'p' && !wide) kind = ArgKind::POINTER;
      w.take(kind, span, directive);
      return i;
    }
    default: {
      std::string lacks = missing_feature(letter, w.function);
      if (letter == 'X') lacks += " (its hexadecimal is lowercase: 'x')";
      w.find(span, directive + ": " + lacks + ": it prints " + quoted(std::string("%") + letter) +
                       " and takes no argument" + (stars ? " beyond its '*' ones" : ""));
      return i;
    }
  }
}

}  // namespace

FormatReading read_stream_printf(std::string_view format, std::string_view function,
                                 bool packet_stream) {
  Walk w{format, function, {}};
  size_t i = 0;
  if (packet_stream && format.substr(0, 2) == "%c") {
    w.reading.console_packet = true;
    for (int k = 0; k < 3; ++k)
      w.take(ArgKind::INT32, {0, 2}, "the console control packet of '%c'");
    i = 2;
  }
  while (i < format.size()) {
    if (format[i] == '%')
      i = read_directive(w, i);
    else
      ++i;
  }
  return w.reading;
}

}  // namespace format_check
