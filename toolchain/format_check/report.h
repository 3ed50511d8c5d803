// How the check's findings reach the user: as warnings of the ozmos-format
// group, as errors, or not at all, as the command line chose.
#pragma once

#include "gcc_headers.h"

namespace format_check {

// What the command line asked of the group, in the order given: gcc's own
// rules for -W<group>, -Wno-<group>, -Werror=<group> and -Wno-error=<group>.
struct GroupSetting {
  bool enabled = true;
  enum class AsError { AS_OTHERS, ALWAYS, NEVER } as_error = AsError::AS_OTHERS;
};

// Applies one plugin argument value: "on", "off", "error" or "no-error".
// False for any other value.
bool apply_setting(GroupSetting& setting, const char* value);

extern GroupSetting g_setting;

// One finding at `location`, a gcc diagnostic format with its arguments
// (%s, %d, %qs, %qT).
void report(location_t location, const char* format, ...);

}  // namespace format_check
