// Status queries and the operations that have nothing to do: descriptor
// output is never held back, memory streams publish after each write, and
// whole-file streams write only at fclose.
#include "file.h"

extern "C" {

int feof(FILE* stream) { return stream ? stream->eof : 1; }

int ferror(FILE* stream) { return stream ? stream->err : 1; }

int fflush(FILE*) { return 0; }

void setbuf(FILE*, char*) {}

}  // extern "C"
