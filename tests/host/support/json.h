// A strict reader for the JSON that ozrun's --trace writes: objects, arrays,
// strings, integers, true, false and null, with no white space between
// tokens and \u escapes of single bytes only.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace host_test {

struct Json {
  enum Kind {
    NULL_VALUE,
    BOOLEAN,
    NUMBER,
    STRING,
    ARRAY,
    OBJECT,
  } kind = NULL_VALUE;
  bool flag = false;
  long long number_value = 0;
  std::string text;
  std::vector<Json> items;                           // array
  std::vector<std::pair<std::string, Json>> fields;  // object, in order

  const Json* get(std::string_view key) const;
  std::vector<std::string> keys() const;
};

// Parses exactly one JSON value; false if the text is anything else.
bool parse_json(std::string_view text, Json& out);

}  // namespace host_test
