// One call with a literal format: read the format as its engine will, report
// what the engine does differently from what the text asks, then match the
// arguments given against the ones the engine will take. A format that is
// not a literal, or the arguments behind a va_list, cannot be seen.
#include "check_call.h"

#include <cstring>
#include <string>

#include "format_reading.h"
#include "report.h"

namespace format_check {

namespace {

struct Literal {
  tree string = NULL_TREE;  // the STRING_CST
  location_t location = UNKNOWN_LOCATION;
};

// The string literal behind a format argument, through conversions and
// the location wrappers of C++.
Literal literal_of(tree arg) {
  Literal found;
  for (tree t = arg; t;) {
    if (found.location == UNKNOWN_LOCATION && EXPR_P(t)) found.location = EXPR_LOCATION(t);
    switch (TREE_CODE(t)) {
      case NOP_EXPR:
      case CONVERT_EXPR:
      case NON_LVALUE_EXPR:
      case VIEW_CONVERT_EXPR:
      case ADDR_EXPR: t = TREE_OPERAND(t, 0); break;
      case ARRAY_REF:
        // &"text"[0]
        if (!integer_zerop(TREE_OPERAND(t, 1))) return {};
        t = TREE_OPERAND(t, 0);
        break;
      case STRING_CST:
        if (TYPE_PRECISION(TREE_TYPE(TREE_TYPE(t))) != 8) return {};
        found.string = t;
        return found;
      default: return {};
    }
  }
  return {};
}

// Where bytes [start, end) of the literal are in the source, or the
// literal's own location when that cannot be told.
location_t location_in(const Literal& literal, Span span) {
  location_t where = literal.location;
  const int last = static_cast<int>(span.end > span.start ? span.end - 1 : span.start);
  substring_loc bytes(literal.location, TREE_TYPE(literal.string), static_cast<int>(span.start),
                      static_cast<int>(span.start), last);
  if (bytes.get_location(&where) != nullptr) return literal.location;
  return where;
}

tree without_conversions(tree t) {
  while (t && (CONVERT_EXPR_P(t) || TREE_CODE(t) == NON_LVALUE_EXPR ||
               TREE_CODE(t) == VIEW_CONVERT_EXPR))
    t = TREE_OPERAND(t, 0);
  return t;
}

bool is_null_constant(tree arg) {
  tree t = without_conversions(arg);
  return t && TREE_CODE(t) == INTEGER_CST && integer_zerop(t);
}

// The integer width behind a pointer type, or 0 when it points to no
// integer.
unsigned pointee_integer_bits(tree type) {
  if (!POINTER_TYPE_P(type)) return 0;
  tree pointee = TREE_TYPE(type);
  if (!INTEGRAL_TYPE_P(pointee) || TREE_CODE(pointee) == BOOLEAN_TYPE) return 0;
  return TYPE_PRECISION(pointee);
}

// The argument words a value of `type` fills.
int words_of(tree type) {
  const HOST_WIDE_INT bytes = int_size_in_bytes(type);
  return bytes > 0 ? static_cast<int>((bytes + 3) / 4) : 1;
}

// What the engine reads for `kind`, for messages; nullptr when `arg` fits.
const char* mismatch(ArgKind kind, tree arg) {
  tree type = TREE_TYPE(arg);
  const bool integer = INTEGRAL_TYPE_P(type);
  const bool pointer = POINTER_TYPE_P(type) || TREE_CODE(type) == NULLPTR_TYPE;
  switch (kind) {
    case ArgKind::INT32:
      return integer && TYPE_PRECISION(type) <= 32 ? nullptr : "one 32-bit integer word";
    case ArgKind::INT64:
      return integer && TYPE_PRECISION(type) == 64 ? nullptr : "a 64-bit integer (two words)";
    case ArgKind::POINTER: return pointer ? nullptr : "a pointer";
    case ArgKind::TEXT:
      return pointee_integer_bits(type) == 8 || is_null_constant(arg) ? nullptr
                                                                      : "a pointer to text";
    case ArgKind::INT32_DEST:
      return pointee_integer_bits(type) == 32 ? nullptr : "a pointer to a 32-bit integer";
    case ArgKind::BYTE_DEST:
      return pointee_integer_bits(type) == 8 ? nullptr : "a pointer to a char";
    case ArgKind::TEXT_DEST:
      return pointee_integer_bits(type) == 8 || is_null_constant(arg) ? nullptr
                                                                      : "a pointer to a char array";
  }
  return nullptr;
}

bool is_global_named(tree arg, const char* name) {
  tree t = without_conversions(arg);
  return t && TREE_CODE(t) == VAR_DECL && DECL_NAME(t) && !decl_function_context(t) &&
         std::strcmp(IDENTIFIER_POINTER(DECL_NAME(t)), name) == 0;
}

FormatReading read(Engine engine, std::string_view format, const char* name, bool packet) {
  switch (engine) {
    case Engine::STDOUT_PRINTF:
    case Engine::STREAM_PRINTF: return read_stream_printf(format, name, packet);
    case Engine::BUFFER_PRINTF: return read_buffer_printf(format, name);
    case Engine::SCAN: return read_scan(format, name);
  }
  return {};
}

}  // namespace

bool engine_named(const char* name, Engine* engine) {
  struct Named {
    const char* name;
    Engine engine;
  };
  static const Named NAMES[] = {{"stdout_printf", Engine::STDOUT_PRINTF},
                                {"stream_printf", Engine::STREAM_PRINTF},
                                {"buffer_printf", Engine::BUFFER_PRINTF},
                                {"scan", Engine::SCAN}};
  for (const Named& n : NAMES) {
    if (std::strcmp(n.name, name) == 0) {
      *engine = n.engine;
      return true;
    }
  }
  return false;
}

void check_call(tree call, tree attribute) {
  Engine engine;
  if (!engine_named(TREE_STRING_POINTER(TREE_VALUE(attribute)), &engine)) return;
  const int format_position = tree_to_shwi(TREE_VALUE(TREE_CHAIN(attribute)));
  const int first_position = tree_to_shwi(TREE_VALUE(TREE_CHAIN(TREE_CHAIN(attribute))));
  const int nargs = call_expr_nargs(call);
  if (format_position < 1 || format_position > nargs) return;

  const Literal literal = literal_of(CALL_EXPR_ARG(call, format_position - 1));
  if (!literal.string) return;
  location_t call_location = EXPR_LOCATION(call);
  Literal at = literal;
  if (at.location == UNKNOWN_LOCATION) at.location = call_location;
  // The engines stop at the first NUL.
  const char* bytes = TREE_STRING_POINTER(literal.string);
  const std::string_view format(bytes, strnlen(bytes, TREE_STRING_LENGTH(literal.string)));

  tree callee = get_callee_fndecl(call);
  const char* name = callee && DECL_NAME(callee)       ? IDENTIFIER_POINTER(DECL_NAME(callee))
                     : engine == Engine::BUFFER_PRINTF ? "snprintf"
                     : engine == Engine::SCAN          ? "sscanf"
                                                       : "printf";
  const int given = first_position > 0 ? nargs - (first_position - 1) : -1;

  // The console packet goes to descriptor 1: stdout and stderr as the
  // program starts. A stream the check cannot name may be on it or not, so
  // either reading is taken, whichever the arguments fit.
  bool packet = engine == Engine::STDOUT_PRINTF;
  if (engine == Engine::STREAM_PRINTF) {
    tree stream = CALL_EXPR_ARG(call, 0);
    packet = is_global_named(stream, "stdout") || is_global_named(stream, "stderr");
    if (!packet && !is_global_named(stream, "stdin") && given >= 0) {
      const FormatReading as_packet = read(engine, format, name, true);
      packet = as_packet.console_packet && static_cast<int>(as_packet.args.size()) == given;
    }
  }
  const FormatReading reading = read(engine, format, name, packet);

  for (const Finding& f : reading.findings)
    report(location_in(at, f.where), "%s", f.message.c_str());
  if (given < 0) return;

  const int expected = static_cast<int>(reading.args.size());
  for (int k = 0; k < expected && k < given; ++k) {
    const ExpectedArg& want = reading.args[k];
    tree arg = CALL_EXPR_ARG(call, first_position - 1 + k);
    const char* reads = mismatch(want.kind, arg);
    if (!reads) continue;
    const bool wide = INTEGRAL_TYPE_P(TREE_TYPE(arg)) && TYPE_PRECISION(TREE_TYPE(arg)) > 32;
    const char* why = engine == Engine::BUFFER_PRINTF && wide
                          ? "; the other half goes to the next conversion, since every argument "
                            "here is one 32-bit word"
                          : "";
    report(location_in(at, want.directive), "argument %d of %qs has type %qT, but %s reads %s%s",
           first_position + k, name, TREE_TYPE(arg), want.reader.c_str(), reads, why);
    // Past an argument of another width the engine reads the words out of
    // step with the arguments: what follows would only repeat this fault.
    if (words_of(TREE_TYPE(arg)) != (want.kind == ArgKind::INT64 ? 2 : 1)) break;
  }
  if (given == expected) return;
  if (reading.console_packet && given < 3) {
    report(location_in(at, {0, 2}),
           "a format that begins with \"%%c\" sends a console control packet made of the first "
           "three arguments; %d given",
           given);
  } else {
    report(location_in(at, {0, format.size()}),
           "too %s arguments for the format: %s reads %d, %d given",
           given < expected ? "few" : "many", name, expected, given);
  }
}

}  // namespace format_check
