/* Preloaded into the program under test (LD_PRELOAD): memory that stays
 * short from a moment the test chooses. Once the file named by
 * TALVO_MEMORY_SHORT_FROM exists, malloc, calloc and realloc (operator
 * new's among them) return NULL with errno ENOMEM, every call from then on;
 * until then, and without the variable, they are the C library's own.
 *
 * Inside a process whose executable is named "talvo.exe" the library does
 * nothing: the records program inherits LD_PRELOAD but is not the program
 * under test. A library of its own, apart from the fault library: the
 * sanitizer build's runtime keeps an allocator of its own, which nothing
 * may stand in front of, so only the tests that want memory short preload
 * this one (and skip in that build). */

#define _GNU_SOURCE
#include <errno.h>
#include <limits.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* The C library's allocator, behind the names it exports for just this:
 * no dlsym, which may allocate itself. */
extern void *__libc_malloc(size_t size);
extern void *__libc_calloc(size_t count, size_t size);
extern void *__libc_realloc(void *block, size_t size);

/* TALVO_MEMORY_SHORT_FROM; NULL before the library is set up (the loader
 * and the C library allocate before its constructor runs), without the
 * variable, and in the records program. */
static const char *shortFrom;
static int shortSeen;

static int isRecordsProgram(void) {
  char self[PATH_MAX];
  const char *name;
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 0;
  self[n] = '\0';
  name = strrchr(self, '/');
  return strcmp(name != NULL ? name + 1 : self, "talvo.exe") == 0;
}

__attribute__((constructor)) static void setUp(void) {
  if (!isRecordsProgram()) shortFrom = getenv("TALVO_MEMORY_SHORT_FROM");
}

/* Whether memory is short now (errno set); once it is, it stays so. */
static int memoryShort(void) {
  struct stat marker;
  if (shortFrom == NULL) return 0;
  if (!shortSeen) {
    if (stat(shortFrom, &marker) != 0) return 0;
    shortSeen = 1;
  }
  errno = ENOMEM;
  return 1;
}

void *malloc(size_t size) { return memoryShort() ? NULL : __libc_malloc(size); }

void *calloc(size_t count, size_t size) {
  return memoryShort() ? NULL : __libc_calloc(count, size);
}

void *realloc(void *block, size_t size) {
  return memoryShort() ? NULL : __libc_realloc(block, size);
}
