/* Evaluates math functions for a host test: reads records from the file
 * named by its argument and writes one result record per input record to
 * standard output, in binary.
 *   input:  char name[8] (NUL-padded), double a, double b      (24 bytes)
 *   output: double result, double second                        (16 bytes)
 * b is the second argument (ldexp's exponent as a double); second is the
 * integer part from modf or the exponent from frexp, else 0. Float
 * functions take a and b rounded to float (the host sends floats) and give
 * their float results widened, exactly. Unknown names end the program with
 * status 2. */
#include <fcntl.h>
#include <math.h>
#include <string.h>
#include <unistd.h>

enum Kind { D1, D2, F1, F2, D_LDEXP, F_LDEXP, D_FREXP, F_FREXP, D_MODF, F_MODF };

struct Function {
  const char *name;
  enum Kind kind;
  double (*d1)(double);
  double (*d2)(double, double);
  float (*f1)(float);
  float (*f2)(float, float);
};

#define DOUBLE1(n) \
  {#n, D1, n, 0, 0, 0}, { #n "f", F1, 0, 0, n##f, 0 }
#define DOUBLE2(n) \
  {#n, D2, 0, n, 0, 0}, { #n "f", F2, 0, 0, 0, n##f }

static const struct Function FUNCTIONS[] = {
    DOUBLE1(fabs),
    DOUBLE1(sqrt),
    DOUBLE1(cbrt),
    DOUBLE1(floor),
    DOUBLE1(ceil),
    DOUBLE1(trunc),
    DOUBLE1(round),
    DOUBLE1(exp),
    DOUBLE1(exp2),
    DOUBLE1(log),
    DOUBLE1(log2),
    DOUBLE1(log10),
    DOUBLE1(sin),
    DOUBLE1(cos),
    DOUBLE1(tan),
    DOUBLE1(asin),
    DOUBLE1(acos),
    DOUBLE1(atan),
    DOUBLE1(sinh),
    DOUBLE1(cosh),
    DOUBLE1(tanh),
    DOUBLE2(pow),
    DOUBLE2(atan2),
    DOUBLE2(hypot),
    DOUBLE2(fmod),
    {"ldexp", D_LDEXP, 0, 0, 0, 0},
    {"ldexpf", F_LDEXP, 0, 0, 0, 0},
    {"frexp", D_FREXP, 0, 0, 0, 0},
    {"frexpf", F_FREXP, 0, 0, 0, 0},
    {"modf", D_MODF, 0, 0, 0, 0},
    {"modff", F_MODF, 0, 0, 0, 0},
};

struct Input {
  char name[8];
  double a, b;
};

struct Output {
  double result, second;
};

static int evaluate(const struct Input *in, struct Output *out) {
  for (unsigned i = 0; i < sizeof FUNCTIONS / sizeof FUNCTIONS[0]; ++i) {
    const struct Function *f = &FUNCTIONS[i];
    if (strncmp(f->name, in->name, sizeof in->name) != 0) continue;
    int exponent = 0;
    out->second = 0;
    switch (f->kind) {
      case D1: out->result = f->d1(in->a); break;
      case D2: out->result = f->d2(in->a, in->b); break;
      case F1: out->result = f->f1((float)in->a); break;
      case F2: out->result = f->f2((float)in->a, (float)in->b); break;
      case D_LDEXP: out->result = ldexp(in->a, (int)in->b); break;
      case F_LDEXP: out->result = ldexpf((float)in->a, (int)in->b); break;
      case D_FREXP:
        out->result = frexp(in->a, &exponent);
        out->second = exponent;
        break;
      case F_FREXP:
        out->result = frexpf((float)in->a, &exponent);
        out->second = exponent;
        break;
      case D_MODF: out->result = modf(in->a, &out->second); break;
      case F_MODF: {
        float whole;
        out->result = modff((float)in->a, &whole);
        out->second = whole;
        break;
      }
    }
    return 1;
  }
  return 0;
}

#define BATCH 2048
static struct Input inputs[BATCH];
static struct Output outputs[BATCH];

static int read_fully(int fd, void *buf, unsigned len) {
  unsigned got = 0;
  while (got < len) {
    int r = read(fd, (char *)buf + got, len - got);
    if (r <= 0) break;
    got += (unsigned)r;
  }
  return (int)got;
}

static int write_fully(const void *buf, unsigned len) {
  unsigned done = 0;
  while (done < len) {
    int r = write(1, (const char *)buf + done, len - done);
    if (r <= 0) return -1;
    done += (unsigned)r;
  }
  return 0;
}

int main(int argc, char **argv) {
  if (argc != 2) return 2;
  int fd = open(argv[1], O_RDONLY, 0);
  if (fd < 0) return 2;
  for (;;) {
    int got = read_fully(fd, inputs, sizeof inputs);
    unsigned n = (unsigned)got / sizeof inputs[0];
    if (n == 0) break;
    for (unsigned i = 0; i < n; ++i)
      if (!evaluate(&inputs[i], &outputs[i])) return 2;
    if (write_fully(outputs, n * sizeof outputs[0]) != 0) return 3;
  }
  close(fd);
  return 0;
}
