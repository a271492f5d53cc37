/* Preloaded into the real binary by the end-to-end tests: notes every
 * TIOCSTI request (a byte pushed into a terminal's input as if typed) as
 * one line in the file named by TALVO_IOCTL_LOG, then lets the call go on
 * as usual. Every other ioctl passes straight through.
 *
 * TALVO_TERMINAL_RAISE=CALL:SIGNAL@K raises signal number SIGNAL in the
 * process at the K-th such call, as if it came from outside at that moment:
 * CALL is FIONREAD (raised as the call's answer comes back) or tcsetattr
 * (raised before the modes are set, as during the wait for the output to
 * drain). A malformed setting ends the process with status 125. */

#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

typedef int (*IoctlFunction)(int, unsigned long, void *);
typedef int (*TcsetattrFunction)(int, int, const struct termios *);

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

/* The call that TALVO_TERMINAL_RAISE names, its signal and its count. */
struct Raise {
  char call[16];
  int signal;
  unsigned nth;
  unsigned seen;
};

static struct Raise *raiseSetting(void) {
  static struct Raise setting;
  static int looked;
  if (looked) return setting.nth > 0 ? &setting : NULL;
  looked = 1;
  const char *text = getenv("TALVO_TERMINAL_RAISE");
  if (text == NULL) return NULL;
  const char *colon = strchr(text, ':');
  char *end = NULL;
  if (colon != NULL && (size_t)(colon - text) < sizeof setting.call) {
    memcpy(setting.call, text, (size_t)(colon - text));
    setting.signal = (int)strtol(colon + 1, &end, 10);
    if (end != NULL && *end == '@') setting.nth = (unsigned)strtoul(end + 1, &end, 10);
  }
  if (setting.nth == 0 || setting.signal <= 0 || end == NULL || *end != '\0') {
    static const char message[] = "ioctl probe: malformed TALVO_TERMINAL_RAISE\n";
    ssize_t written = write(2, message, sizeof message - 1);
    (void)written;
    _exit(125);
  }
  return &setting;
}

static void raiseAt(const char *call) {
  struct Raise *setting = raiseSetting();
  if (setting == NULL || strcmp(setting->call, call) != 0) return;
  if (++setting->seen == setting->nth) kill(getpid(), setting->signal);
}

/* dlsym gives an object pointer; ISO C converts it to a function pointer
 * only through a union. */
union Next {
  void *object;
  IoctlFunction ioctl;
  TcsetattrFunction tcsetattr;
};

int ioctl(int fd, unsigned long request, ...) {
  static union Next real;
  if (real.object == NULL) real.object = dlsym(RTLD_NEXT, "ioctl");
  va_list arguments;
  va_start(arguments, request);
  void *argument = va_arg(arguments, void *);
  va_end(arguments);
  if (request == TIOCSTI) noteTiocsti();
  const int result = real.ioctl(fd, request, argument);
  if (request == FIONREAD) raiseAt("FIONREAD");
  return result;
}

int tcsetattr(int fd, int when, const struct termios *modes) {
  static union Next real;
  if (real.object == NULL) real.object = dlsym(RTLD_NEXT, "tcsetattr");
  raiseAt("tcsetattr");
  return real.tcsetattr(fd, when, modes);
}
