/* Stands in for the records program "talvo.exe" in the end-to-end tests.
 * It notes what it found when it started in "handoff.txt" in its current
 * folder, one NAME=value line each:
 *
 *   argv[i]=...            each argument, argv[0] included
 *   cwd=...                the current folder
 *   cfg=...                the bytes of TALVO.CFG in hex ("cfg_error=errno"
 *                          when it cannot be read)
 *   fds=3,4                descriptors open besides 0, 1 and 2, and for each
 *   fd[3]=target           what it refers to
 *   stdin_tty=1            whether 0, 1 and 2 are terminals
 *   tty_icanon= tty_echo= tty_isig= tty_icrnl= tty_opost=   the terminal
 *                          modes as found (1 set, 0 clear)
 *   blocked=               signals blocked at the start (numbers)
 *   ignored=               signals whose disposition is "ignore"
 *   env=NAME=value         the environment, one line per entry
 *   typed=...              one line read from /dev/tty within 3 s, bytes
 *                          outside printable ASCII as \xNN; "typed_timeout=1"
 *                          when no line end came in time
 *
 * After noting the start state it writes "RECORDS DOUBLE RAN" to the
 * terminal where the cursor stands (no line end), so a test can see that
 * it started and then type the line. It leaves the terminal modes alone.
 * The report is written to a temporary name of its own and renamed, so a reader never
 * sees half of it. The exit status is 0, or RECORDS_DOUBLE_EXIT when set. */

#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

enum { kTypedWaitMs = 3000, kMaxDescriptors = 256, kMaxLine = 4096 };

struct StartState {
  int descriptors[kMaxDescriptors];
  int descriptorCount;
  char targets[kMaxDescriptors][PATH_MAX];
  int isTerminal[3];
  int haveModes;
  struct termios modes;
  sigset_t blocked;
  int ignored[NSIG];
};

static void noteDescriptors(struct StartState *state) {
  DIR *dir = opendir("/proc/self/fd");
  struct dirent *entry;
  if (dir == NULL) return;
  while ((entry = readdir(dir)) != NULL && state->descriptorCount < kMaxDescriptors) {
    char *end = NULL;
    long fd = strtol(entry->d_name, &end, 10);
    char link[64];
    ssize_t n;
    if (entry->d_name[0] == '.' || *end != '\0' || fd <= 2 || fd == dirfd(dir)) continue;
    state->descriptors[state->descriptorCount] = (int)fd;
    snprintf(link, sizeof link, "/proc/self/fd/%ld", fd);
    n = readlink(link, state->targets[state->descriptorCount], PATH_MAX - 1);
    state->targets[state->descriptorCount][n > 0 ? n : 0] = '\0';
    ++state->descriptorCount;
  }
  closedir(dir);
}

static void noteStartState(struct StartState *state) {
  int fd;
  int signo;
  memset(state, 0, sizeof *state);
  noteDescriptors(state);
  for (fd = 0; fd < 3; ++fd) state->isTerminal[fd] = isatty(fd);
  state->haveModes = tcgetattr(STDIN_FILENO, &state->modes) == 0;
  sigprocmask(SIG_BLOCK, NULL, &state->blocked);
  for (signo = 1; signo < NSIG; ++signo) {
    struct sigaction action;
    if (sigaction(signo, NULL, &action) == 0) state->ignored[signo] = action.sa_handler == SIG_IGN;
  }
}

static long millisecondsSince(const struct timespec *start) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - start->tv_sec) * 1000 + (now.tv_nsec - start->tv_nsec) / 1000000;
}

/* Reads up to a line end; gives the length, and whether the line end came. */
static size_t readTypedLine(int tty, char *line, size_t capacity, int *complete) {
  struct timespec start;
  size_t length = 0;
  *complete = 0;
  clock_gettime(CLOCK_MONOTONIC, &start);
  const char *waitText = getenv("RECORDS_DOUBLE_WAIT_MS");
  const long wait = waitText != NULL ? strtol(waitText, NULL, 10) : kTypedWaitMs;
  while (length < capacity) {
    long left = wait - millisecondsSince(&start);
    struct pollfd pfd;
    ssize_t n;
    char *newline;
    if (left <= 0) break;
    pfd.fd = tty;
    pfd.events = POLLIN;
    pfd.revents = 0;
    if (poll(&pfd, 1, (int)left) <= 0) {
      if (errno == EINTR) continue;
      break;
    }
    n = read(tty, line + length, capacity - length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    newline = memchr(line + length, '\n', (size_t)n);
    if (newline == NULL) newline = memchr(line + length, '\r', (size_t)n);
    length += (size_t)n;
    if (newline != NULL) {
      length = (size_t)(newline - line);
      *complete = 1;
      break;
    }
  }
  return length;
}

static void writeEscaped(FILE *out, const char *bytes, size_t length) {
  size_t i;
  for (i = 0; i < length; ++i) {
    const unsigned char c = (unsigned char)bytes[i];
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      fputc(c, out);
    } else {
      fprintf(out, "\\x%02X", c);
    }
  }
}

static void writeConfigBytes(FILE *out) {
  unsigned char buffer[4096];
  ssize_t n;
  int fd = open("TALVO.CFG", O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    fprintf(out, "cfg_error=%d\n", errno);
    return;
  }
  fputs("cfg=", out);
  while ((n = read(fd, buffer, sizeof buffer)) > 0) {
    ssize_t i;
    for (i = 0; i < n; ++i) fprintf(out, "%02X", buffer[i]);
  }
  fputc('\n', out);
  if (n < 0) fprintf(out, "cfg_error=%d\n", errno);
  close(fd);
}

static void writeModes(FILE *out, const struct StartState *state) {
  if (!state->haveModes) {
    fputs("tty_modes=none\n", out);
    return;
  }
  fprintf(out, "tty_icanon=%d\n", (state->modes.c_lflag & ICANON) != 0);
  fprintf(out, "tty_echo=%d\n", (state->modes.c_lflag & ECHO) != 0);
  fprintf(out, "tty_isig=%d\n", (state->modes.c_lflag & ISIG) != 0);
  fprintf(out, "tty_icrnl=%d\n", (state->modes.c_iflag & ICRNL) != 0);
  fprintf(out, "tty_opost=%d\n", (state->modes.c_oflag & OPOST) != 0);
}

static void writeSignals(FILE *out, const struct StartState *state) {
  int signo;
  const char *separator = "";
  fputs("blocked=", out);
  for (signo = 1; signo < NSIG; ++signo) {
    if (sigismember(&state->blocked, signo) == 1) {
      fprintf(out, "%s%d", separator, signo);
      separator = ",";
    }
  }
  fputs("\nignored=", out);
  separator = "";
  for (signo = 1; signo < NSIG; ++signo) {
    if (state->ignored[signo]) {
      fprintf(out, "%s%d", separator, signo);
      separator = ",";
    }
  }
  fputc('\n', out);
}

static int writeReport(int argc, char **argv, const struct StartState *state, const char *typed,
                       size_t typedLength, int typedComplete) {
  /* One per process: two runs in one folder may hand off at once. */
  char temporary[64];
  char cwd[PATH_MAX];
  char **e;
  int i;
  FILE *out;
  snprintf(temporary, sizeof temporary, ".handoff.txt.%ld.part", (long)getpid());
  out = fopen(temporary, "we");
  if (out == NULL) return 0;
  for (i = 0; i < argc; ++i) fprintf(out, "argv[%d]=%s\n", i, argv[i]);
  fprintf(out, "cwd=%s\n", getcwd(cwd, sizeof cwd) != NULL ? cwd : "?");
  writeConfigBytes(out);
  fputs("fds=", out);
  for (i = 0; i < state->descriptorCount; ++i) {
    fprintf(out, "%s%d", i > 0 ? "," : "", state->descriptors[i]);
  }
  fputc('\n', out);
  for (i = 0; i < state->descriptorCount; ++i) {
    fprintf(out, "fd[%d]=%s\n", state->descriptors[i], state->targets[i]);
  }
  fprintf(out, "stdin_tty=%d\nstdout_tty=%d\nstderr_tty=%d\n", state->isTerminal[0],
          state->isTerminal[1], state->isTerminal[2]);
  writeModes(out, state);
  writeSignals(out, state);
  for (e = environ; e != NULL && *e != NULL; ++e) fprintf(out, "env=%s\n", *e);
  fputs("typed=", out);
  writeEscaped(out, typed, typedLength);
  fputc('\n', out);
  if (!typedComplete) fputs("typed_timeout=1\n", out);
  if (fclose(out) != 0) return 0;
  return rename(temporary, "handoff.txt") == 0;
}

int main(int argc, char **argv) {
  static const char kMarker[] = "RECORDS DOUBLE RAN";
  static struct StartState state;
  static char typed[kMaxLine];
  size_t typedLength = 0;
  int typedComplete = 0;
  const char *exitText = getenv("RECORDS_DOUBLE_EXIT");
  int tty;

  noteStartState(&state);
  tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty >= 0) {
    if (write(tty, kMarker, sizeof kMarker - 1) < 0) {
      /* nothing to do: the report still comes */
    }
    typedLength = readTypedLine(tty, typed, sizeof typed, &typedComplete);
    close(tty);
  }
  if (!writeReport(argc, argv, &state, typed, typedLength, typedComplete)) return 70;
  return exitText != NULL ? atoi(exitText) : 0;
}
