/* assert(expression): when the expression is false, writes one line to the
 * current stderr (descriptor 1, standard output's),
 *   file:line: function: assertion failed: expression
 * and ends the program through abort(), with status 1. With NDEBUG defined
 * where this header is included, assert evaluates nothing. As ISO C asks,
 * the header has no include guard: each inclusion sets assert afresh. */
#undef assert

#ifdef NDEBUG
#define assert(expression) ((void)0)
#else
#ifdef __cplusplus
extern "C" {
#endif
/* Writes the line and ends the program; what assert calls. */
__attribute__((noreturn)) void __ozmos_assert_fail(const char *expression, const char *file,
                                                   int line, const char *function);
#ifdef __cplusplus
}
#endif
#define assert(expression) \
  ((expression) ? (void)0 : __ozmos_assert_fail(#expression, __FILE__, __LINE__, __func__))
#endif

#if !defined(__cplusplus) && defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L && \
    __STDC_VERSION__ < 202311L && !defined(static_assert)
#define static_assert _Static_assert
#endif
