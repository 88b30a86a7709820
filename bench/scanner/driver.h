/* The main program of the peer scanners: reads the file named by its
   argument into memory (with two NUL bytes after it), then counts the tokens
   that next_token() returns (a kind >= 0 as in the tokens section of the
   grammar, -1 at the end) and sums their kinds, timing the reading and the
   scanning apart. The scanner defines start() and next_token(). */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static void start(char *text, size_t size);
static int next_token(void);

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

static void fail(const char *what, long offset) {
  fprintf(stderr, "%s at byte %ld\n", what, offset);
  exit(1);
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  double t0 = now();
  FILE *f = fopen(argv[1], "rb");
  if (!f) {
    perror(argv[1]);
    return 2;
  }
  fseek(f, 0, SEEK_END);
  long size = ftell(f);
  fseek(f, 0, SEEK_SET);
  char *text = malloc(size + 2);
  if (fread(text, 1, size, f) != (size_t)size) {
    perror(argv[1]);
    return 2;
  }
  fclose(f);
  text[size] = text[size + 1] = 0;
  double t1 = now();
  start(text, size);
  long count = 0, kinds = 0;
  for (int kind; (kind = next_token()) >= 0;) {
    count++;
    kinds += kind;
  }
  double t2 = now();
  printf("tokens %ld kinds %ld read %.6f scan %.6f\n", count, kinds, t1 - t0, t2 - t1);
  return 0;
}
