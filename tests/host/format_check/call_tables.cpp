/*
 * Holds three tables of printf and scanf calls, each call paired with the diagnostics it must
 * draw, and turns a table into a source file that a compiler can be run on. The message helpers at
 * the top are joined into the rows while the tables are being constructed, so they must stay
 * defined above them. The test compiles what calls_source returns, finds a row again by its line
 * number, and searches the row's text for each expected snippet to get the column. A row's
 * position in its table and its exact spelling are therefore both part of what is checked.
 */
#include "call_tables.h"

namespace format_check_test {

namespace {

// Completed by a row with what the directives read and what the call passes after the format:
// printf("%d", i, i) gives "printf reads 1, 2 given". Count messages are placed at the first
// character of the format, not at a directive, so their snippets start there: "[%-5d]" begins at
// the bracket, while the flag's own message begins at the percent sign.
const std::string TOO_MANY = "too many arguments for the format: ";
// The number read includes '*' arguments and the packet's three: "%c%d" on standard output reads 3
// + 1 = 4, so passing 1, 2, 3 gives "printf reads 4, 3 given".
const std::string TOO_FEW = "too few arguments for the format: ";
// Completed by the number given, as in "1 given". It is expected for printf, and for fprintf to
// stdout or stderr, when "%c" opens the format and fewer than three arguments follow. In "x%c" or
// "%%c %c" the directive does not come first and reads one ordinary character.
const std::string PACKET =
    "a format that begins with \"%c\" sends a console control packet made of the first three "
    "arguments; ";

// Builds the message for a directive the engine gives up on. `directive` is the part quoted as
// rejected, which may be shorter than what the row wrote: "%-" for "%-5d". `printed` is the text
// that comes out in its place. Rows for the buffer functions pass "produces" as the last argument,
// since those write to memory.
std::string unsupported(const std::string& directive, const std::string& lacks,
                        const std::string& printed, const std::string& prints = "prints") {
  // For "%5.2f" this gives "'%5.2f': printf has no floating point: it prints '%f' and takes no
  // argument". Since nothing is taken, a row that does pass a value also expects TOO_MANY with 0
  // read. The sentence must end at "argument", because rows with a '*' append " beyond its '*'
  // ones" to it: "%.*f" still reads its precision, so the count there is 1 read, 2 given.
  return "'" + directive + "': " + lacks + ": it " + prints + " '" + printed +
         "' and takes no argument";
}

}  // namespace

// An empty list means the call must draw no warning at all. Each '*' reads an argument of its own
// and "%5%" reads none, so the second row needs 1+1+1+1+2+2+3+1+0 = 12 arguments. Output goes on
// after a rejected directive, so one call can draw several messages, and a rejected directive in a
// call without arguments draws no count message. Argument numbers count from the function's first
// parameter, which makes the first value argument 2 of printf. Here 'll' does read two words, so
// "%lld" with an int is the mismatch.
const std::vector<CallRow> STREAM_PRINTF_CALLS = {
    // Every supported form, the console packet used as it must be.
    {R"(printf("%d %i %u %x %p %s %c %% done", i, i, u, u, p, s, c))", {}},
    {R"(printf("%5d|%.3d|%8.3d|%.d|%*d|%.*s|%*.*d|%5s|%5%", i, i, i, i, i, i, i, s, i, i, i, s))",
     {}},
    {R"(printf("%lld %llu %llx %llp %ld %lu %lx", ll, ull, ull, ull, l, l, l))", {}},
    {R"(printf("%lls %llc", s, c))", {}},
    {R"(printf("%cxy", 1, 2, 3))", {}},
    {R"(fprintf(stderr, "%c", 1, 2, 3))", {}},
    {R"(fprintf(fp, "%c|", c))", {}},
    {R"(fprintf(fp, "%c|", 1, 2, 3))", {}},
    {R"(fprintf(stdin, "%c|", c))", {}},
    {R"(printf("%%c %c", c))", {}},
    {R"(printf("x%c", c))", {}},
    {R"(printf("%s", NULL))", {}},
    {R"(vfprintf(fp, "%d %s", va))", {}},
    // Flags: the engine has none.
    {R"(printf("[%-5d]", i))",
     {{"%-5d", unsupported("%-", "printf has no flag '-'", "%-")},
      {"[%-5d]", TOO_MANY + "printf reads 0, 1 given"}}},
    {R"(printf("%+d|% d|%#x"))",
     {{"%+d", unsupported("%+", "printf has no flag '+'", "%+")},
      {"% d", unsupported("% ", "printf has no flag ' '", "% ")},
      {"%#x", unsupported("%#", "printf has no flag '#'", "%#")}}},
    {R"(printf("%05d", i))",
     {{"%05d",
       "'%05d': a leading '0' is a width digit in printf, not zero padding: it pads with spaces"}}},
    // Conversions it lacks.
    {R"(printf("%5.2f", d))",
     {{"%5.2f", unsupported("%5.2f", "printf has no floating point", "%f")},
      {"%5.2f\"", TOO_MANY + "printf reads 0, 1 given"}}},
    {R"(printf("%X%o%n%e%E%f%F%g%G%a%A"))",
     {{"%X",
       unsupported("%X", "printf has no conversion 'X' (its hexadecimal is lowercase: 'x')", "%X")},
      {"%o", unsupported("%o", "printf has no conversion 'o'", "%o")},
      {"%n", unsupported("%n", "printf has no conversion 'n'", "%n")},
      {"%e", unsupported("%e", "printf has no floating point", "%e")},
      {"%E", unsupported("%E", "printf has no floating point", "%E")},
      {"%f", unsupported("%f", "printf has no floating point", "%f")},
      {"%F", unsupported("%F", "printf has no floating point", "%F")},
      {"%g", unsupported("%g", "printf has no floating point", "%g")},
      {"%G", unsupported("%G", "printf has no floating point", "%G")},
      {"%a", unsupported("%a", "printf has no floating point", "%a")},
      {"%A", unsupported("%A", "printf has no floating point", "%A")}}},
    {R"(printf("%.*f", i, d))",
     {{"%.*f", unsupported("%.*f", "printf has no floating point", "%f") + " beyond its '*' ones"},
      {"%.*f\"", TOO_MANY + "printf reads 1, 2 given"}}},
    // Length modifiers it lacks ('l' and 'll' it has).
    {R"(printf("%hd|%zu|%jd|%td|%Lf|%qd"))",
     {{"%hd", unsupported("%h", "printf has no length modifier 'h' here", "%h")},
      {"%zu", unsupported("%z", "printf has no length modifier 'z' here", "%z")},
      {"%jd", unsupported("%j", "printf has no length modifier 'j' here", "%j")},
      {"%td", unsupported("%t", "printf has no length modifier 't' here", "%t")},
      {"%Lf", unsupported("%L", "printf has no length modifier 'L' here", "%L")},
      {"%qd", unsupported("%q", "printf has no length modifier 'q' here", "%q")}}},
    {R"(printf("%lX", u))",
     {{"%lX", unsupported("%lX", "printf has no conversion 'X' (its hexadecimal is lowercase: 'x')",
                          "%X")},
      {"%lX\"", TOO_MANY + "printf reads 0, 1 given"}}},
    // What the engine ignores, and formats that end inside a directive.
    {R"(printf("%5c", c))",
     {{"%5c", "'%5c': printf ignores the width and precision of %c: it prints one byte"}}},
    {R"(printf("abc%"))", {{"%\"", "'%' at the end of the format prints nothing"}}},
    {R"(printf("abc%5"))",
     {{"%5", "the format ends inside the directive '%5': nothing is printed for it"}}},
    {R"(printf("abc%.*", i))",
     {{"%.*", "the format ends inside the directive '%.*': nothing is printed for it"}}},
    // Argument counts.
    {R"(printf("%d %d", i))", {{"%d %d\"", TOO_FEW + "printf reads 2, 1 given"}}},
    {R"(printf("%d", i, i))", {{"%d\"", TOO_MANY + "printf reads 1, 2 given"}}},
    // Argument types.
    {R"(printf("%d", d))",
     {{"%d", "argument 2 of 'printf' has type 'double', but '%d' reads one 32-bit integer word"}}},
    {R"(printf("%u", ll))",
     {{"%u",
       "argument 2 of 'printf' has type 'long long int', but '%u' reads one 32-bit integer word"}}},
    {R"(printf("%x", s))",
     {{"%x",
       "argument 2 of 'printf' has type 'const char *', but '%x' reads one 32-bit integer word"}}},
    {R"(printf("%lld", i))",
     {{"%lld",
       "argument 2 of 'printf' has type 'int', but '%lld' reads a 64-bit integer (two words)"}}},
    {R"(printf("%llp", p))",
     {{"%llp",
       "argument 2 of 'printf' has type 'void *', but '%llp' reads a 64-bit integer (two words)"}}},
    {R"(printf("%s", i))",
     {{"%s", "argument 2 of 'printf' has type 'int', but '%s' reads a pointer to text"}}},
    {R"(printf("%s", ip))",
     {{"%s", "argument 2 of 'printf' has type 'int *', but '%s' reads a pointer to text"}}},
    {R"(printf("%p", i))",
     {{"%p", "argument 2 of 'printf' has type 'int', but '%p' reads a pointer"}}},
    {R"(printf("%*d", s, i))",
     {{"%*d",
       "argument 2 of 'printf' has type 'const char *', but the '*' width of '%*d' reads "
       "one 32-bit integer word"}}},
    // Past a double the words no longer line up with the arguments: one
    // warning, not one per later argument.
    {R"(printf("%d %d", d, i))",
     {{"%d %d",
       "argument 2 of 'printf' has type 'double', but '%d' reads one 32-bit integer "
       "word"}}},
    // The console packet on descriptor 1.
    {R"(printf("%c", c))", {{"%c\"", PACKET + "1 given"}}},
    {R"(fprintf(stdout, "%c\n", c, c))", {{"%c\\n", PACKET + "2 given"}}},
    {R"(fprintf(stderr, "%cok", c))", {{"%cok", PACKET + "1 given"}}},
    {R"(printf("%c%d", 1, 2, 3))", {{"%c%d", TOO_FEW + "printf reads 4, 3 given"}}},
    // A stream the check cannot name: a character and the packet both fit,
    // two arguments fit neither and are read as a character.
    {R"(fprintf(fp, "%c|", 1, 2))", {{"%c|", TOO_MANY + "fprintf reads 1, 2 given"}}},
    // A va_list caller: the format alone.
    {R"(vfprintf(fp, "%5.2f", va))",
     {{"%5.2f", unsupported("%5.2f", "vfprintf has no floating point", "%f")}}},
    // Each piece of a concatenated literal is placed where it is written.
    {R"(printf("%d " "%f", i, d))",
     {{"%f", unsupported("%f", "printf has no floating point", "%f")},
      {"%d ", TOO_MANY + "printf reads 1, 2 given"}}},
};

// This grammar differs from the stream one: the flags '-', '+' and '0', the conversion 'X' and the
// modifier 'z' pass, and a leading "%c" is a plain character, never a packet. With 'll' the
// expectation is reversed: "%lld" with an int is silent, and with a long long it warns. In the
// first row "%0*d" reads two arguments and the other twelve reading directives one each, 14 in
// all. The first value is argument 4 of snprintf but argument 3 of sprintf, which has no size
// parameter.
const std::vector<CallRow> BUFFER_PRINTF_CALLS = {
    {R"(snprintf(b, n, "%-5d|%05d|%+d|%+05d|%-05d|%0*d|%X|%x|%u|%i|%p|%s|%c|%%", i, i, i, i, i, i, i, u, u, u, i, p, s, c))",
     {}},
    {R"(snprintf(b, n, "%ld %lu %zu %lld %llx", l, l, n, i, u))", {}},
    {R"(sprintf(b, "%.3s|%5.0s|%*s|%-8s|%8.4X", s, s, i, s, s, u))", {}},
    {R"(snprintf(b, n, "%c", c))", {}},
    {R"(vsnprintf(b, n, "%-5d", va))", {}},
    // Every argument is one 32-bit word: 'll' is read and ignored.
    {R"(snprintf(b, n, "%lld", ll))",
     {{"%lld",
       "argument 4 of 'snprintf' has type 'long long int', but '%lld' reads one 32-bit "
       "integer word; the other half goes to the next conversion, since every argument "
       "here is one 32-bit word"}}},
    {R"(snprintf(b, n, "%016llx", ull))",
     {{"%016llx",
       "argument 4 of 'snprintf' has type 'long long unsigned int', but '%016llx' "
       "reads one 32-bit integer word; the other half goes to the next conversion, "
       "since every argument here is one 32-bit word"}}},
    // Flags it lacks.
    {R"(sprintf(b, "% d|%#x", i, u))",
     {{"% d", unsupported("% ", "sprintf has no flag ' '", "% ", "produces")},
      {"%#x", unsupported("%#", "sprintf has no flag '#'", "%#", "produces")},
      {"% d|", TOO_MANY + "sprintf reads 0, 2 given"}}},
    // Length modifiers it lacks, and a second one.
    {R"(sprintf(b, "%hd|%jd|%Lf"))",
     {{"%hd", unsupported("%h", "sprintf has no length modifier 'h' here", "%h", "produces")},
      {"%jd", unsupported("%j", "sprintf has no length modifier 'j' here", "%j", "produces")},
      {"%Lf", unsupported("%L", "sprintf has no length modifier 'L' here", "%L", "produces")}}},
    {R"(sprintf(b, "%lzd|%llz|%zl"))",
     {{"%lzd", unsupported("%lz", "sprintf reads one length modifier only", "%z", "produces")},
      {"%llz", unsupported("%llz", "sprintf reads one length modifier only", "%z", "produces")},
      {"%zl", unsupported("%zl", "sprintf reads one length modifier only", "%l", "produces")}}},
    {R"(sprintf(b, "%*5d", i))",
     {{"%*5d",
       unsupported("%*5", "sprintf reads no digits in the letter's place", "%5", "produces") +
           " beyond its '*' ones"}}},
    // Conversions it lacks.
    {R"(snprintf(b, n, "%f|%o|%n|%e"))",
     {{"%f", unsupported("%f", "snprintf has no floating point", "%f", "produces")},
      {"%o", unsupported("%o", "snprintf has no conversion 'o'", "%o", "produces")},
      {"%n", unsupported("%n", "snprintf has no conversion 'n'", "%n", "produces")},
      {"%e", unsupported("%e", "snprintf has no floating point", "%e", "produces")}}},
    // What it ignores.
    {R"(snprintf(b, n, "%10p|%-p|%.2p", p, p, p))",
     {{"%10p", "'%10p': snprintf ignores the flags, width and precision of %p"},
      {"%-p", "'%-p': snprintf ignores the flags, width and precision of %p"},
      {"%.2p", "'%.2p': snprintf ignores the flags, width and precision of %p"}}},
    {R"(snprintf(b, n, "%5c", c))",
     {{"%5c",
       "'%5c': snprintf ignores the flags, width and precision of %c: it produces one character"}}},
    {R"(sprintf(b, "abc%-5"))",
     {{"%-5", "the format ends inside the directive '%-5': nothing is produced for it"}}},
    {R"(sprintf(b, "abc%"))", {{"%\"", "'%' at the end of the format produces nothing"}}},
    // Counts and types.
    {R"(snprintf(b, n, "%d %d", i))", {{"%d %d", TOO_FEW + "snprintf reads 2, 1 given"}}},
    {R"(sprintf(b, "x", i))", {{"x\"", TOO_MANY + "sprintf reads 0, 1 given"}}},
    {R"(snprintf(b, n, "%s", i))",
     {{"%s", "argument 4 of 'snprintf' has type 'int', but '%s' reads a pointer to text"}}},
    {R"(sprintf(b, "%d", d))",
     {{"%d", "argument 3 of 'sprintf' has type 'double', but '%d' reads one 32-bit integer word"}}},
    {R"(sprintf(b, "%x", p))",
     {{"%x", "argument 3 of 'sprintf' has type 'void *', but '%x' reads one 32-bit integer word"}}},
    {R"(vsprintf(b, "%hhd", va))",
     {{"%hhd", unsupported("%h", "vsprintf has no length modifier 'h' here", "%h", "produces")}}},
};

// A rejected directive ends the scan, so directives after it read nothing: "%d %hd" with two
// pointers gives "sscanf reads 1, 2 given". The message quotes the text only up to the offending
// character, '%l' for "%ld". A '*' here suppresses the store and takes no argument, unlike in
// printf, so "%*d %*s x=%d" needs one pointer. A long pointer passes for "%d", but short and long
// long pointers do not. A width draws a warning, yet its directive still takes its argument. The
// va_list rows have no arguments to count, so they expect messages about the format alone.
const std::vector<CallRow> SCAN_CALLS = {
    {R"(sscanf(s, "%d %i %x %X %u %c %s %%", ip, ip, ip, ip, up, cp, b))", {}},
    {R"(sscanf(s, "%*d %*s x=%d", lp))", {}},
    {R"(sscanf(s, "%s %d", NULL, ip))", {}},
    {R"(fscanf(fp, "%d", ip))", {}},
    {R"(vsscanf(s, "%d %s", va))", {}},
    // No length modifiers, and the scan ends at the first one.
    {R"(sscanf(s, "%ld", lp))",
     {{"%ld", "'%l': sscanf has no length modifier 'l' here: the scan ends here"},
      {"%ld\"", TOO_MANY + "sscanf reads 0, 1 given"}}},
    {R"(sscanf(s, "%d %hd", ip, sp))",
     {{"%hd", "'%h': sscanf has no length modifier 'h' here: the scan ends here"},
      {"%d %hd", TOO_MANY + "sscanf reads 1, 2 given"}}},
    {R"(fscanf(fp, "%lu", up))",
     {{"%lu", "'%l': fscanf has no length modifier 'l' here: the scan ends here"},
      {"%lu\"", TOO_MANY + "fscanf reads 0, 1 given"}}},
    {R"(vsscanf(s, "%lf", va))",
     {{"%lf", "'%l': vsscanf has no length modifier 'l' here: the scan ends here"}}},
    // Conversions it lacks.
    {R"(sscanf(s, "%e", dp))",
     {{"%e", "'%e': sscanf has no floating point: the scan ends here"},
      {"%e\"", TOO_MANY + "sscanf reads 0, 1 given"}}},
    {R"(sscanf(s, "%[a-z]", cp))",
     {{"%[", "'%[': sscanf has no conversion '[': the scan ends here"},
      {"%[a-z]", TOO_MANY + "sscanf reads 0, 1 given"}}},
    {R"(sscanf(s, "%n", ip))",
     {{"%n", "'%n': sscanf has no conversion 'n': the scan ends here"},
      {"%n\"", TOO_MANY + "sscanf reads 0, 1 given"}}},
    {R"(sscanf(s, "%p", p))",
     {{"%p", "'%p': sscanf has no conversion 'p': the scan ends here"},
      {"%p\"", TOO_MANY + "sscanf reads 0, 1 given"}}},
    {R"(sscanf(s, "%.5d", ip))",
     {{"%.5d", "'%.': sscanf has no precision: the scan ends here"},
      {"%.5d", TOO_MANY + "sscanf reads 0, 1 given"}}},
    {R"(sscanf(s, "%5"))",
     {{"%5", "the format ends inside the directive '%5': the scan ends there"}}},
    // Widths, which it reads and never uses.
    {R"(sscanf(s, "%15s", b))",
     {{"%15s",
       "'%15s': the width does not limit the copy: sscanf stores the whole word and its "
       "terminator"}}},
    {R"(sscanf(s, "%2d", ip))", {{"%2d", "'%2d': sscanf reads the width and does not use it"}}},
    {R"(sscanf(s, "%3c", cp))", {{"%3c", "'%3c': sscanf reads one byte whatever the width"}}},
    // Counts and types.
    {R"(sscanf(s, "%d %d", ip))", {{"%d %d", TOO_FEW + "sscanf reads 2, 1 given"}}},
    {R"(fscanf(fp, "%d", ip, ip))", {{"%d\"", TOO_MANY + "fscanf reads 1, 2 given"}}},
    {R"(sscanf(s, "%d", sp))",
     {{"%d",
       "argument 3 of 'sscanf' has type 'short int *', but '%d' reads a pointer to a "
       "32-bit integer"}}},
    {R"(sscanf(s, "%u", llp))",
     {{"%u",
       "argument 3 of 'sscanf' has type 'long long int *', but '%u' reads a pointer to a "
       "32-bit integer"}}},
    {R"(sscanf(s, "%x", i))",
     {{"%x",
       "argument 3 of 'sscanf' has type 'int', but '%x' reads a pointer to a 32-bit "
       "integer"}}},
    {R"(sscanf(s, "%d", dp))",
     {{"%d",
       "argument 3 of 'sscanf' has type 'double *', but '%d' reads a pointer to a 32-bit "
       "integer"}}},
    {R"(sscanf(s, "%c", ip))",
     {{"%c", "argument 3 of 'sscanf' has type 'int *', but '%c' reads a pointer to a char"}}},
    {R"(sscanf(s, "%s", ip))",
     {{"%s",
       "argument 3 of 'sscanf' has type 'int *', but '%s' reads a pointer to a char "
       "array"}}},
};

// Row k, counted from 0, lands on line CALLS_FIRST_LINE + k. This holds only while each call is a
// single line of text.
std::string calls_source(const std::vector<CallRow>& rows) {
  // The text before the first call is exactly 11 lines, which is why CALLS_FIRST_LINE is 12;
  // adding or removing a line here means changing that constant. The types declared here appear in
  // the expected messages, such as 'const char *' for s. The variables are only declared, which is
  // enough for compiling to an object file without linking.
  std::string source =
      "#include <stdarg.h>\n"
      "#include <stddef.h>\n"
      "#include <stdio.h>\n"
      "extern int i; extern unsigned u; extern long l; extern long long ll;\n"
      "extern unsigned long long ull; extern double d; extern char c; extern size_t n;\n"
      "extern const char* s; extern char* cp; extern char b[64]; extern void* p;\n"
      "extern short* sp; extern int* ip; extern unsigned* up; extern long* lp;\n"
      "extern long long* llp; extern double* dp;\n"
      "extern FILE* fp; extern va_list va;\n"
      "void calls(void);\n"
      "void calls(void) {\n";
  // The test rebuilds this line with the same two spaces and semicolon to work out columns, so
  // both must change together. In a printf row the format starts after 2 + 8 characters, at column
  // 11. The tables use raw strings, so a "\n" in a call stays a backslash and an 'n' in the
  // generated source.
  for (const CallRow& row : rows) source += "  " + row.call + ";\n";
  // With no rows this still yields a complete, empty function. The brace stands on the line after
  // the last call, where the test accepts no diagnostic.
  return source + "}\n";
}

}  // namespace format_check_test
