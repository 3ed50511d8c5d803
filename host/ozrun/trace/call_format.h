// One call of the readable trace as text: the service's name, each argument
// shown by its kind (service_arguments.h) and the result, as strace writes
// a system call. What a call wrote back is shown only when it succeeded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "trace/text_trace.h"

namespace ozrun {

// "name(arguments) = result", without time stamps or a pid.
std::string format_call(const TextCall& c, const TextTraceOptions& options,
                        std::optional<int32_t> ret, bool carried_out);

// The path program descriptor `fd` was opened on, as the program sees it
// (inside `root` when that is not empty); empty when it is not open.
std::string descriptor_path(const DescriptorTable& fds, uint32_t fd, const std::string& root);

// `bytes` as a C string: printable ASCII as it is, the escapes \t \n \v \f
// \r \" \\, and octal for every other byte (\0, \33, or three digits when
// an octal digit follows). `hex_strings` 1 writes a string that holds a
// byte outside printable ASCII and white space wholly as \xNN; 2 every
// string.
void append_quoted(std::string& s, std::string_view bytes, int hex_strings);

}  // namespace ozrun
