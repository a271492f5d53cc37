/* Preloaded into the real binary by the end-to-end tests: notes every
 * TIOCSTI request (a byte pushed into a terminal's input as if typed) as
 * one line in the file named by TALVO_IOCTL_LOG, then lets the call go on
 * as usual. Every other ioctl passes straight through. */

#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

typedef int (*IoctlFunction)(int, unsigned long, void *);

static void noteTiocsti(void) {
  const char *path = getenv("TALVO_IOCTL_LOG");
  if (path == NULL) return;
  int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  static const char line[] = "TIOCSTI\n";
  ssize_t written = write(fd, line, sizeof line - 1);
  (void)written;
  close(fd);
}

/* dlsym gives an object pointer; ISO C converts it to a function pointer
 * only through a union. */
union Next {
  void *object;
  IoctlFunction function;
};

int ioctl(int fd, unsigned long request, ...) {
  static union Next real;
  if (real.object == NULL) real.object = dlsym(RTLD_NEXT, "ioctl");
  va_list arguments;
  va_start(arguments, request);
  void *argument = va_arg(arguments, void *);
  va_end(arguments);
  if (request == TIOCSTI) noteTiocsti();
  return real.function(fd, request, argument);
}
