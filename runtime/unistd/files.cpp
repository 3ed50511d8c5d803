// Whole-file writing, the file system's streaming write, and directories.
#include <unistd.h>

#include "gate.h"

using namespace ozmos;

extern "C" {

// A null data pointer is refused even when len is 0, so a zero-length write still needs a non-null
// one.
int writefile(const char* path, const void* data, size_t len) {
  if (!path || !data) return -1;
  return gate3(sys_writefile, word(path), word(data), clamp_length(len));
}

int ozmfs_stream_begin(const char* path) {
  if (!path) return -1;
  return gate1(sys_ozmfs_stream_begin, word(path));
}

int ozmfs_stream_write(int handle, const void* buf, size_t len) {
  if (!buf) return -1;
  // The handle reaches the kernel unchecked, while a len of 0x80000000 is cut to 0x7FFFFFFF, so
  // larger blocks need several calls.
  return gate3(sys_ozmfs_stream_write, handle, word(buf), clamp_length(len));
}

int ozmfs_stream_end(int handle) { return gate1(sys_ozmfs_stream_end, handle); }

int mkdir(const char* path) {
  if (!path) return -1;
  return gate1(sys_mkdir, word(path));
}

int unlink(const char* path) {
  if (!path) return -1;
  return gate1(sys_unlink, word(path));
}

int rmdir(const char* path) {
  if (!path) return -1;
  return gate1(sys_rmdir, word(path));
}

int chdir(const char* path) {
  if (!path) return -1;
  return gate1(sys_chdir, word(path));
}

int getcwd(char* buf, size_t size) {
  if (!buf || size == 0) return -1;
  // The third argument sets EDX to 0; gate2 would leave whatever value the compiler had in that
  // register.
  return gate3(sys_getcwd, word(buf), clamp_length(size), 0);
}

}  // extern "C"
