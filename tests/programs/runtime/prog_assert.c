/* assert for a host test: one assertion that holds, then one that fails
 * and whose expression has a side effect. Built as it is and again with
 * NDEBUG (prog_assert_ndebug), where neither may evaluate anything. The
 * line of the failing assertion is printed first, so the test can match
 * the whole message. */
#include <assert.h>
#include <stdio.h>

static_assert(sizeof(int) == 4, "static_assert is C11's _Static_assert");

static int g_calls;

__attribute__((unused)) static int count_call(void) {
  ++g_calls;
  return 0;
}

int main(int argc, char **argv) {
  (void)argc;
  (void)argv;
  assert(argc >= 1);
  printf("failing assertion on line %d\n", __LINE__ + 1);
  assert(count_call() == 1 && "calls counted");
  printf("after it, %d calls\n", g_calls);
  return 0;
}
