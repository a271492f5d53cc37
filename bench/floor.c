/* The floor the benchmark compares against: the least a program can do to
 * show the first question and take keys. It opens the terminal, enters raw
 * mode, paints the title and the troop number prompt in one write and
 * waits for keys, echoing each one with one byte. On the ENTERS-th Enter
 * (the first, unless told) it restores the terminal and ends, or, given a
 * program to start, executes it at once: the bare exec that the hand-off is
 * measured against. Built twice, against the shared C library and as
 * static-pie, like the two builds of the program.
 *
 *   floor [PROGRAM [ENTERS]] */
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

extern char **environ;

/* Hide the cursor, light grey on black, clear, the green title at column
 * 26 of row 1, the prompt at row 4, then show the cursor after it. */
static const char kPaint[] =
    "\033[?25l\033[0;37;40m\033[2J\033[1;26H\033[32mTROOP 0 TALVO RECORDS CONFIGURATION"
    "\033[4;1HTroop number: \033[?25h";
static const char kRestore[] = "\033[0m\033[?25h\r\n";

static int writeAll(int fd, const char *bytes, size_t length) {
  while (length > 0) {
    ssize_t n = write(fd, bytes, length);
    if (n < 0) return -1;
    bytes += n;
    length -= (size_t)n;
  }
  return 0;
}

int main(int argc, char **argv) {
  struct termios saved;
  struct termios raw;
  struct pollfd wait;
  char key;
  int enters = argc > 2 ? atoi(argv[2]) : 1;
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 || tcgetattr(fd, &saved) != 0) return 1;
  raw = saved;
  cfmakeraw(&raw);
  if (tcsetattr(fd, TCSANOW, &raw) != 0) return 1;
  if (writeAll(fd, kPaint, sizeof kPaint - 1) != 0) return 1;

  wait.fd = fd;
  wait.events = POLLIN;
  for (;;) {
    wait.revents = 0;
    while (poll(&wait, 1, -1) < 0) {
    }
    if (read(fd, &key, 1) != 1) return 1;
    if (key != '\r' && key != '\n') {
      if (writeAll(fd, &key, 1) != 0) return 1;
    } else if (--enters <= 0) {
      break;
    }
  }
  if (argc > 1) {
    char *const programArgv[] = {argv[1], NULL};
    execve(argv[1], programArgv, environ);
    return 127;
  }
  tcsetattr(fd, TCSANOW, &saved);
  writeAll(fd, kRestore, sizeof kRestore - 1);
  return 0;
}
