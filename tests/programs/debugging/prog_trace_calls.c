/* A fixed sequence of service calls for the readable trace's tests. */
#include <fcntl.h>
#include <unistd.h>

int main(void) {
  char buf[64];
  int fd = open("in.rei", O_RDONLY);
  int n = read(fd, buf, sizeof buf);
  close(fd);
  close(-1);
  write(1, "two\tlines\n\"quoted\"\n", 19);
  int h = ozmfs_stream_begin("out.frame");
  ozmfs_stream_write(h, buf, 6);
  ozmfs_stream_end(h);
  open("missing", O_RDONLY);
  return n;
}
