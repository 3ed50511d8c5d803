/*
 * Parses JSON by recursive descent over a string view, with one index that moves forward as tokens
 * are accepted. Each nested value fills its own Json, which is then moved into its parent's items
 * or fields. A false result passes straight up through the callers and ends the parse, so the
 * output may then be partly filled.
 */
#include "json.h"

#include <charconv>

namespace host_test {

// Searches in the order of the text, so the first of two equal keys wins. Anything but an object
// has no fields and gives null.
const Json* Json::get(std::string_view key) const {
  for (const auto& [k, v] : fields)
    if (k == key) return &v;
  return nullptr;
}

std::vector<std::string> Json::keys() const {
  std::vector<std::string> out;
  for (const auto& field : fields) out.push_back(field.first);
  return out;
}

namespace {

struct Reader {
  std::string_view s;
  size_t i = 0;

  // Moves i only on a match. At the end of the text substr is empty, so no word matches.
  bool literal(std::string_view word) {
    if (s.substr(i, word.size()) != word) return false;
    i += word.size();
    return true;
  }

  // Expects i on the opening quote and leaves it just after the closing one. Characters are
  // appended to out, which the caller passes in empty.
  bool string(std::string& out) {
    if (i >= s.size() || s[i] != '"') return false;
    for (++i; i < s.size(); ++i) {
      char c = s[i];
      if (c == '"') {
        ++i;
        return true;
      }
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (++i >= s.size()) return false;
      switch (s[i]) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'u': {
          // With i on the "u", the four digits are at i + 1 to i + 4, and the last of them must
          // lie inside the text.
          if (i + 4 >= s.size()) return false;
          unsigned v = 0;
          const char* digits = s.data() + i + 1;
          // from_chars stops at the first character that is not a hex digit, so the end pointer
          // shows whether all four were digits.
          if (std::from_chars(digits, digits + 4, v, 16).ptr != digits + 4) return false;
          if (v > 0xff) return false;  // the trace escapes single bytes only
          out += static_cast<char>(v);
          // Leaves i on the last digit; the loop's own step then passes it.
          i += 4;
          break;
        }
        default: return false;
      }
    }
    return false;
  }

  bool value(Json& out) {
    if (i >= s.size()) return false;
    char c = s[i];
    if (c == '{') {
      out.kind = Json::OBJECT;
      ++i;
      // The empty object is taken here because the loop demands a key each time round, which is
      // also what refuses a comma before the closing brace.
      if (i < s.size() && s[i] == '}') return ++i, true;
      for (;;) {
        std::string key;
        Json v;
        if (!string(key) || !literal(":") || !value(v)) return false;
        out.fields.emplace_back(std::move(key), std::move(v));
        if (literal("}")) return true;
        if (!literal(",")) return false;
      }
    }
    if (c == '[') {
      out.kind = Json::ARRAY;
      ++i;
      if (i < s.size() && s[i] == ']') return ++i, true;
      for (;;) {
        Json v;
        if (!value(v)) return false;
        out.items.push_back(std::move(v));
        if (literal("]")) return true;
        if (!literal(",")) return false;
      }
    }
    if (c == '"') {
      out.kind = Json::STRING;
      return string(out.text);
    }
    if (literal("null")) return out.kind = Json::NULL_VALUE, true;
    if (literal("true")) return out.kind = Json::BOOLEAN, out.flag = true, true;
    if (literal("false")) return out.kind = Json::BOOLEAN, out.flag = false, true;
    size_t start = i;
    if (s[i] == '-') ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    // Refuses text with no digits, including a minus sign alone.
    if (i == start || (s[start] == '-' && i == start + 1)) return false;
    out.kind = Json::NUMBER;
    out.number_value = std::stoll(std::string(s.substr(start, i - start)));
    return true;
  }
};

}  // namespace

bool parse_json(std::string_view text, Json& out) {
  Reader r{text};
  // The value must use up the whole text: "1 " stops at index 1 of 2 and is refused.
  return r.value(out) && r.i == text.size();
}

}  // namespace host_test
