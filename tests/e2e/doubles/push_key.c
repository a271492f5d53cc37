/* Pushes one byte into its terminal's input with TIOCSTI, as a program
 * that gives back keys it read would: the ioctl probe must see it. */

#include <sys/ioctl.h>

int main(void) {
  const char key = 'x';
  return ioctl(0, TIOCSTI, &key) == 0 ? 0 : 1;
}
