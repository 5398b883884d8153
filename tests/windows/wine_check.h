/* Minimal checking for the Windows test programs (no test framework is
 * built for MinGW): every failed check prints its place and the program
 * exits non-zero. */
#ifndef TAMRAK_WINE_CHECK_H
#define TAMRAK_WINE_CHECK_H

#include <stdio.h>

static int g_checks = 0;
static int g_failures = 0;

#define CHECK(cond, ...)                                              \
  do {                                                                \
    ++g_checks;                                                       \
    if (!(cond)) {                                                    \
      ++g_failures;                                                   \
      fprintf(stderr, "FAIL %s:%d: %s: ", __FILE__, __LINE__, #cond); \
      fprintf(stderr, __VA_ARGS__);                                   \
      fputc('\n', stderr);                                            \
    }                                                                 \
  } while (0)

#define CHECK_EQ_INT(actual, expected)                                                                \
  CHECK((long long)(actual) == (long long)(expected), "got %lld, expected %lld", (long long)(actual), \
        (long long)(expected))

static inline int check_summary(const char* program) {
  printf("%s: %d checks, %d failed\n", program, g_checks, g_failures);
  fflush(stdout);
  return g_failures == 0 ? 0 : 1;
}

#endif
