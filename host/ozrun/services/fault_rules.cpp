/*
 * Turns the text of a --fault rule into a FaultRule and decides, call by call, which rule applies.
 * Parsing stops at the first error and returns a message quoting the whole rule. Parsed rules go
 * into a FaultPlan, which keeps them in the order added beside one running count per service
 * number. Services::carry_out asks the plan once per call, before any path is read; interrupted()
 * does not ask, so those calls are not counted.
 */
#include "services/fault_rules.h"

#include <limits>

#include "services/service_table.h"

namespace ozrun {
namespace {

// Unsigned decimal without sign or spaces, at most `limit`.
std::optional<uint64_t> parse_unsigned(std::string_view s, uint64_t limit) {
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    unsigned digit = static_cast<unsigned>(c - '0');
    // Tested before multiplying, so v never passes `limit` or wraps. With limit 2147483647 and v
    // 214748364, digit 7 passes and digit 8 fails. `limit` must be at least 9, or the subtraction
    // would wrap.
    if (v > (limit - digit) / 10) return std::nullopt;
    v = v * 10 + digit;
  }
  return v;
}

std::optional<int32_t> parse_int32(std::string_view s) {
  bool negative = !s.empty() && s[0] == '-';
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  // The negative side reaches one further, so -2147483648 parses; the 64-bit negation below has
  // room for it.
  uint64_t limit = negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
  std::optional<uint64_t> magnitude = parse_unsigned(s, limit);
  if (!magnitude) return std::nullopt;
  int64_t v = negative ? -static_cast<int64_t>(*magnitude) : static_cast<int64_t>(*magnitude);
  return static_cast<int32_t>(v);
}

FaultRuleParse failure(std::string_view text, const std::string& why) {
  return {std::nullopt, "bad --fault rule '" + std::string(text) + "': " + why};
}

}  // namespace

FaultRuleParse parse_fault_rule(std::string_view text) {
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    size_t colon = text.find(':', start);
    // Empty parts are kept: "read:" yields "read" and "", and the empty one is refused below as
    // unknown. parts[0] therefore exists even for empty text.
    parts.push_back(text.substr(start, colon == std::string_view::npos ? colon : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }

  FaultRule rule;
  rule.text = std::string(text);
  std::string_view service = parts[0];
  if (std::optional<uint32_t> nr = service_by_name(service)) {
    rule.nr = *nr;
  } else if (std::optional<uint64_t> n =
                 parse_unsigned(service, std::numeric_limits<uint32_t>::max())) {
    // The number need not belong to a service; a ret= rule then answers in place of dispatch's
    // -ENOSYS.
    rule.nr = static_cast<uint32_t>(*n);
  } else {
    return failure(text, "'" + std::string(service) + "' is neither a service name nor a number");
  }

  bool seen_when = false, seen_action = false;
  for (size_t i = 1; i < parts.size(); ++i) {
    std::string_view part = parts[i];
    if (part.starts_with("when=")) {
      if (seen_when) return failure(text, "when= given twice");
      seen_when = true;
      std::string_view k = part.substr(5);
      // "3+" picks call 3 and later, "3" only call 3. Without when=, the defaults (first 1, later
      // true) pick every call.
      rule.later = k.ends_with('+');
      if (rule.later) k.remove_suffix(1);
      std::optional<uint64_t> first = parse_unsigned(k, std::numeric_limits<uint64_t>::max());
      if (!first || *first == 0)
        return failure(text, "when= takes a call count from 1, optionally followed by +");
      rule.first = *first;
    } else if (part.starts_with("ret=")) {
      if (seen_action) return failure(text, "give one of ret= and max=");
      seen_action = true;
      std::optional<int32_t> ret = parse_int32(part.substr(4));
      if (!ret) return failure(text, "ret= takes a signed 32-bit decimal number");
      if (is_restart_code(*ret)) return failure(text, "ret= values -516 to -512 are reserved");
      rule.has_ret = true;
      rule.ret = *ret;
    } else if (part.starts_with("max=")) {
      if (seen_action) return failure(text, "give one of ret= and max=");
      seen_action = true;
      std::optional<uint64_t> max =
          parse_unsigned(part.substr(4), std::numeric_limits<uint32_t>::max());
      if (!max) return failure(text, "max= takes a byte count");
      if (rule.nr != svc_read && rule.nr != svc_write && rule.nr != svc_ozmfs_stream_write)
        return failure(text, "max= applies only to read, write and ozmfs_stream_write");
      rule.max = static_cast<uint32_t>(*max);
    } else {
      return failure(text,
                     "unknown part '" + std::string(part) + "' (expected when=, ret= or max=)");
    }
  }
  if (!seen_action) return failure(text, "it needs ret=VALUE or max=N");
  return {std::move(rule), {}};
}

void FaultPlan::add(FaultRule rule) {
  // A second rule for the same service leaves the existing count alone, so both share it.
  calls_.emplace(rule.nr, 0);
  rules_.push_back(std::move(rule));
}

const FaultRule* FaultPlan::pick(uint32_t nr) {
  auto counted = calls_.find(nr);
  if (counted == calls_.end()) return nullptr;
  // Counts the call even if no rule picks it. With read:when=2:ret=-5 before read:max=10, call 1
  // is limited, call 2 returns -5 and call 3 is limited again.
  uint64_t call = ++counted->second;
  for (const FaultRule& rule : rules_) {
    if (rule.nr != nr) continue;
    // The pointer leads into rules_, so a later add() may invalidate it.
    if (call == rule.first || (rule.later && call > rule.first)) return &rule;
  }
  return nullptr;
}

}  // namespace ozrun
