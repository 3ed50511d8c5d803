// Error texts: a few constant texts, one pointer per number, shared by every
// caller. ENOMEM, the only number the runtime sets itself, has no text of
// its own. strerror never writes errno.
#include <errno.h>
#include <string.h>

namespace {

constexpr char TEXT_OK[] = "ok";
constexpr char TEXT_NO_SUCH_FILE[] = "no such file";
constexpr char TEXT_INVALID_ARGUMENT[] = "invalid argument";
constexpr char TEXT_NOT_IMPLEMENTED[] = "not implemented";
constexpr char TEXT_ERROR[] = "error";

}  // namespace

// The texts are constant; the C interface's char* is kept only for its
// callers' sake, and writing through it is not allowed.
extern "C" char* strerror(int number) {
  const char* text;
  switch (number) {
    case 0: text = TEXT_OK; break;
    case ENOENT: text = TEXT_NO_SUCH_FILE; break;
    case EINVAL: text = TEXT_INVALID_ARGUMENT; break;
    case ENOSYS: text = TEXT_NOT_IMPLEMENTED; break;
    default: text = TEXT_ERROR; break;
  }
  return const_cast<char*>(text);
}
