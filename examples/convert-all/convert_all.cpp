// convert-all [-j N] [-p PELVANE] IMAGE...
//
// Converts every REI image named on the command line to a VFR1 frame by
// running pelvane for each, at most N at a time (default 3, at most 16):
// IMAGE.rei becomes IMAGE.frame, any other name gets ".frame" added.
// PELVANE defaults to the pelvane beside this program. Prints one line per
// image as its conversion ends, then a summary; exits 0 when every image
// converted, 1 when one did not, 2 on a usage error.
//
// Each pelvane gets a pipe as its standard output, so that its message, if
// any, ends up on the line of its image instead of among the others.
// pelvane writes at most one short line, which the pipe holds until its
// end is read after the process has been collected.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

constexpr int DEFAULT_JOBS = 3;
constexpr int MAX_JOBS = 16;

// One pelvane at work.
struct Job {
  int pid;         // 0: this slot is free
  int message_fd;  // the read end of its standard output
  const char* image;
  char* frame;
};

struct Tally {
  int converted;
  int failed;
};

const char USAGE[] = "Usage: convert-all [-j N] [-p PELVANE] IMAGE...";

// "dir/photo.rei" -> "dir/photo.frame"; other names get ".frame" added.
char* frame_path_for(const char* image) {
  size_t len = strlen(image);
  size_t stem = len > 4 && strcmp(image + len - 4, ".rei") == 0 ? len - 4 : len;
  char* frame = static_cast<char*>(malloc(stem + sizeof ".frame"));
  if (!frame) return nullptr;
  memcpy(frame, image, stem);
  memcpy(frame + stem, ".frame", sizeof ".frame");
  return frame;
}

// The pelvane in the directory of `self`, or "pelvane" when it has none.
char* pelvane_beside(const char* self) {
  const char* slash = strrchr(self, '/');
  size_t dir = slash ? static_cast<size_t>(slash - self) + 1 : 0;
  char* path = static_cast<char*>(malloc(dir + sizeof "pelvane"));
  if (!path) return nullptr;
  memcpy(path, self, dir);
  memcpy(path + dir, "pelvane", sizeof "pelvane");
  return path;
}

// Starts pelvane on `image`: 0, or the spawn's negative result.
int start(Job& j, const char* pelvane, const char* image) {
  j.image = image;
  j.frame = frame_path_for(image);
  if (!j.frame) return -12;
  int ends[2];
  if (int r = pipe(ends); r < 0) return r;
  char* argv[] = {const_cast<char*>("pelvane"), const_cast<char*>(image), j.frame};
  int pid = spawn_ex(pelvane, argv, 3, -1, ends[1], ends[1], 0);
  close(ends[1]);
  if (pid < 0) {
    close(ends[0]);
    return pid;
  }
  j.pid = pid;
  j.message_fd = ends[0];
  return 0;
}

// The collected job's line: its frame, or why not.
void report(Job& j, int status, Tally& t) {
  char message[256];
  int used = 0;
  for (int n; used < static_cast<int>(sizeof message) - 1 &&
              (n = read(j.message_fd, message + used, sizeof message - 1 - used)) > 0;)
    used += n;
  close(j.message_fd);
  while (used > 0 && message[used - 1] == '\n') used--;
  message[used] = '\0';
  if (status == 0) {
    printf("%s -> %s: ok\n", j.image, j.frame);
    t.converted++;
  } else {
    printf("%s: failed (status %d)%s%s\n", j.image, status, used ? ": " : "", message);
    t.failed++;
  }
  j.pid = 0;
}

}  // namespace

int main(int argc, char** argv) {
  int jobs = DEFAULT_JOBS;
  const char* pelvane = nullptr;
  int first = 1;
  for (; first + 1 < argc; first += 2) {
    if (strcmp(argv[first], "-j") == 0) {
      jobs = atoi(argv[first + 1]);
      if (jobs < 1 || jobs > MAX_JOBS) {
        puts(USAGE);
        return 2;
      }
    } else if (strcmp(argv[first], "-p") == 0) {
      pelvane = argv[first + 1];
    } else {
      break;
    }
  }
  if (first >= argc || argv[first][0] == '-') {
    puts(USAGE);
    return 2;
  }
  if (!pelvane) pelvane = pelvane_beside(argv[0]);
  if (!pelvane) return 1;

  Job running[MAX_JOBS] = {};
  int busy = 0;
  Tally t = {0, 0};
  for (int next = first; next < argc || busy > 0;) {
    while (busy < jobs && next < argc) {
      Job* slot = running;
      while (slot->pid != 0) slot++;
      if (int r = start(*slot, pelvane, argv[next]); r < 0) {
        printf("%s: cannot start %s (error %d)\n", argv[next], pelvane, r);
        t.failed++;
      } else {
        busy++;
      }
      next++;
    }
    if (busy == 0) continue;
    int status = 0;
    int pid = waitpid(-1, &status, 0);
    if (pid <= 0) {
      printf("convert-all: waitpid failed (error %d)\n", pid);
      return 1;
    }
    for (Job& j : running)
      if (j.pid == pid) {
        report(j, status, t);
        busy--;
      }
  }
  printf("%d converted, %d failed\n", t.converted, t.failed);
  return t.failed == 0 ? 0 : 1;
}
