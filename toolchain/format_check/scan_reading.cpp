// The scanning engine's grammar (sscanf, vsscanf, fscanf), walked as
// runtime/stdio/vsscanf.cpp walks it: '%', an optional '*' (nothing stored,
// no argument taken), a width that is read and never used, and one of
// % d i x X u c s. Any other byte in the letter's place, a length modifier
// included, ends the scan there. fscanf scans its token with this engine.
#include "format_reading.h"

namespace format_check {

FormatReading read_scan(std::string_view f, std::string_view function) {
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
    const bool suppressed = at(i) == '*';
    if (suppressed) ++i;
    const size_t digits = i;
    while (is_digit(at(i))) ++i;
    const bool width_given = i > digits;
    if (i >= f.size()) {
      r.findings.push_back({{start, f.size()},
                            "the format ends inside the directive " + quoted(f.substr(start)) +
                                ": the scan ends there"});
      break;
    }
    const char letter = f[i++];
    const Span span{start, i};
    const std::string directive = quoted(f.substr(start, i - start));
    switch (letter) {
      case '%': break;
      case 'd':
      case 'i':
      case 'x':
      case 'X':
      case 'u':
        if (width_given)
          r.findings.push_back(
              {span, directive + ": " + name + " reads the width and does not use it"});
        if (!suppressed) r.args.push_back({ArgKind::INT32_DEST, span, directive});
        break;
      case 'c':
        if (width_given)
          r.findings.push_back(
              {span, directive + ": " + name + " reads one byte whatever the width"});
        if (!suppressed) r.args.push_back({ArgKind::BYTE_DEST, span, directive});
        break;
      case 's':
        if (width_given)
          r.findings.push_back({span, directive + ": the width does not limit the copy: " + name +
                                          " stores the whole word and its terminator"});
        if (!suppressed) r.args.push_back({ArgKind::TEXT_DEST, span, directive});
        break;
      default:
        r.findings.push_back(
            {span, directive + ": " + missing_feature(letter, function) + ": the scan ends here"});
        return r;
    }
  }
  return r;
}

}  // namespace format_check
