/* Stands in for the records program when the hand-off is timed: started in
 * place of the program under test, it writes a marker to the terminal at
 * once and ends. Nothing before the write, so the time to the marker is the
 * exec and the dynamic loader alone. */
#include <unistd.h>

#include "probe_marker.h"

int main(void) {
  ssize_t ignored = write(STDOUT_FILENO, kProbeMarker, sizeof kProbeMarker - 1);
  (void)ignored;
  return 0;
}
