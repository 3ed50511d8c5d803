/*
 * Forwards a call's begin, path, data and end to whichever traces are on, testing both again at
 * every step; text_call_ carries the readable trace's state from begin to end.
 */
#include "trace/trace_fan_out.h"

namespace ozrun {

void TraceWriter::begin(const ServiceCall& call, const ServiceShape& shape) {
  if (traces_.text) traces_.text->begin(text_call_, pid_, call, shape, process_);
  if (traces_.json.enabled()) json_.begin(call, shape);
}

void TraceWriter::path(const std::string* path) {
  if (traces_.text) traces_.text->path(text_call_, path);
  if (traces_.json.enabled()) json_.path(path);
}

void TraceWriter::data(const void* bytes, size_t len) {
  if (traces_.text) traces_.text->data(text_call_, bytes, len);
  if (traces_.json.enabled()) json_.data(bytes, len);
}

void TraceWriter::end(std::optional<int32_t> ret, bool faulted, bool carried_out) {
  // Only the readable trace is told carried_out.
  if (traces_.text) traces_.text->end(text_call_, ret, faulted, carried_out);
  if (traces_.json.enabled()) json_.end(ret, faulted);
}

}  // namespace ozrun
