/* Run with --root R. The host test has made R/inside.txt ("inside"),
 * R/sub/, and the links R/link_out -> ../outside.txt, R/abs_link -> the
 * host's absolute path of outside.txt, R/in_link -> /inside.txt and
 * R/dir_up -> ../.., with outside.txt ("secret") beside R. Nothing here may
 * reach outside.txt; the host test checks that nothing outside R changed. */
#include "oz_test.h"

#define S(text) ((uint32_t)(text))
#define BUF ((uint32_t)g_buf)

enum { FD, STREAM };

static const struct OzStep STEPS[] = {
    {"top is /", OZ_GETCWD, {BUF, 64}, 2, 0, "/", 2},
    {"absolute inside", OZ_OPEN, {S("/inside.txt"), 0, 0}, 3, 1 + FD},
    {"read inside", OZ_READ, {SLOT(FD), BUF, 64}, 6, 0, "inside"},
    {"close", OZ_CLOSE, {SLOT(FD)}, 0},
    {"dot-dot", OZ_OPEN, {S("../outside.txt"), 0, 0}, -2},
    {"absolute dot-dot", OZ_OPEN, {S("/../outside.txt"), 0, 0}, -2},
    {"deep dot-dot", OZ_OPEN, {S("sub/../../../outside.txt"), 0, 0}, -2},
    {"relative link out", OZ_OPEN, {S("link_out"), 0, 0}, -2},
    {"absolute link out", OZ_OPEN, {S("abs_link"), 0, 0}, -2},
    {"dir link up", OZ_OPEN, {S("dir_up/outside.txt"), 0, 0}, -2},
    {"dir link up lands on top", OZ_OPEN, {S("dir_up/inside.txt"), 0, 0}, 3, 1 + FD},
    {"close", OZ_CLOSE, {SLOT(FD)}, 0},
    {"absolute link inside", OZ_OPEN, {S("in_link"), 0, 0}, 3, 1 + FD},
    {"read through link", OZ_READ, {SLOT(FD), BUF, 64}, 6, 0, "inside"},
    {"close", OZ_CLOSE, {SLOT(FD)}, 0},
    {"create through absolute link", OZ_OPEN, {S("abs_link"), 0x241, 0x241}, -2},
    {"chdir above top", OZ_CHDIR, {S("..")}, 0},
    {"still top", OZ_GETCWD, {BUF, 64}, 2, 0, "/", 2},
    {"chdir sub", OZ_CHDIR, {S("sub")}, 0},
    {"cwd sub", OZ_GETCWD, {BUF, 64}, 5, 0, "/sub", 5},
    {"relative from sub", OZ_OPEN, {S("../inside.txt"), 0, 0}, 3, 1 + FD},
    {"close", OZ_CLOSE, {SLOT(FD)}, 0},
    {"chdir far up", OZ_CHDIR, {S("../../..")}, 0},
    {"top again", OZ_GETCWD, {BUF, 64}, 2, 0, "/", 2},
    {"chdir through link", OZ_CHDIR, {S("dir_up")}, 0},
    {"link led to top", OZ_GETCWD, {BUF, 64}, 2, 0, "/", 2},
    {"chdir abs link", OZ_CHDIR, {S("/sub/../in_link/..")}, -20},
    /* Changes aimed outside land inside. */
    {"writefile up", OZ_WRITEFILE, {S("../escaped_w"), S("w"), 1}, 0},
    {"mkdir up", OZ_MKDIR, {S("/../escaped_d")}, 0},
    {"mkfifo up", OZ_MKFIFO, {S("../../escaped_f")}, 0},
    {"stream through link", OZ_STREAM_BEGIN, {S("dir_up/escaped_s")}, ANY_OK, 1 + STREAM},
    {"stream write", OZ_STREAM_WRITE, {SLOT(STREAM), S("s"), 1}, 1},
    {"stream end", OZ_STREAM_END, {SLOT(STREAM)}, 0},
    {"create up", OZ_OPEN, {S("../outside.txt"), 0x241, 0x241}, 3, 1 + FD},
    {"close", OZ_CLOSE, {SLOT(FD)}, 0},
    {"unlink up", OZ_UNLINK, {S("../../escaped_none")}, -2},
    {"rmdir dot-dot", OZ_RMDIR, {S("..")}, -39},
    {"rmdir top", OZ_RMDIR, {S("/")}, -16},
    {"unlink link itself", OZ_UNLINK, {S("link_out")}, 0},
    /* The link is followed inside the root, where its target's directory
     * does not exist. */
    {"writefile through absolute link", OZ_WRITEFILE, {S("abs_link"), S("pwn"), 3}, -2},
};

int main(int argc, char **argv) {
  (void)argc;
  (void)argv;
  oz_run_steps(STEPS, sizeof STEPS / sizeof STEPS[0]);
  return oz_report();
}
