// --fault rules: SERVICE[:when=K|:when=K+][:ret=VALUE|:max=N].
//
// A rule picks calls of one service by their count (from 1): the K-th call,
// the K-th and every later one, or every call. A picked call either is not
// carried out and returns VALUE (ret), or moves at most N bytes (max, for
// read, write and ozmfs_stream_write only). A call takes the first rule, in
// the order given, that picks it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ozrun {

struct FaultRule {
  std::string text;      // the rule as written, for messages
  uint32_t nr = 0;       // the service it applies to
  uint64_t first = 1;    // the first call it picks, counting from 1
  bool later = true;     // it also picks every call after `first`
  bool has_ret = false;  // true: return `ret`; false: limit to `max` bytes
  int32_t ret = 0;
  uint32_t max = 0;
};

// A rule, or a message saying what is wrong with it.
struct FaultRuleParse {
  std::optional<FaultRule> rule;
  std::string error;
};

FaultRuleParse parse_fault_rule(std::string_view text);

class FaultPlan {
 public:
  void add(FaultRule rule);

  // Counts one more call of service `nr` and returns the rule that picks it,
  // or null when none does.
  const FaultRule* pick(uint32_t nr);

 private:
  std::vector<FaultRule> rules_;
  // Only the numbers some rule names are counted, so that a program calling
  // ever new numbers cannot make this grow.
  std::unordered_map<uint32_t, uint64_t> calls_;
};

}  // namespace ozrun
