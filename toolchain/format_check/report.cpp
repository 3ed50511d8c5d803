// The ozmos-format group. gcc has no way for a plugin to add a -W option, so
// the wrappers turn -Wozmos-format, -Wno-ozmos-format, -Werror=ozmos-format
// and -Wno-error=ozmos-format into the plugin's "warning" arguments, in
// order, and this file gives them gcc's meaning: -Werror and -w act on the
// group as on any warning, -Werror= and -Wno-error= override -Werror.
#include "report.h"

#include <cstring>
#include <string>

namespace format_check {

GroupSetting g_setting;

bool apply_setting(GroupSetting& setting, const char* value) {
  if (std::strcmp(value, "on") == 0) {
    setting.enabled = true;
  } else if (std::strcmp(value, "off") == 0) {
    setting.enabled = false;
  } else if (std::strcmp(value, "error") == 0) {
    setting.enabled = true;
    setting.as_error = GroupSetting::AsError::ALWAYS;
  } else if (std::strcmp(value, "no-error") == 0) {
    setting.as_error = GroupSetting::AsError::NEVER;
  } else {
    return false;
  }
  return true;
}

void report(location_t location, const char* format, ...) {
  if (!g_setting.enabled || global_dc->dc_inhibit_warnings) return;
  // Calls inside system headers are the library's business, as for gcc's
  // own warnings.
  if (in_system_header_at(location)) return;
  const bool all_errors = global_dc->warning_as_error_requested;
  const bool as_error = g_setting.as_error == GroupSetting::AsError::ALWAYS ||
                        (g_setting.as_error == GroupSetting::AsError::AS_OTHERS && all_errors);
  const std::string with_group =
      std::string(format) + (as_error ? " [-Werror=ozmos-format]" : " [-Wozmos-format]");
  va_list args;
  va_start(args, format);
  // A warning that -Wno-error= keeps a warning must not meet -Werror's
  // promotion on its way out.
  global_dc->warning_as_error_requested = false;
  emit_diagnostic_valist(as_error ? DK_ERROR : DK_WARNING, location, 0, with_group.c_str(), &args);
  global_dc->warning_as_error_requested = all_errors;
  va_end(args);
}

}  // namespace format_check
