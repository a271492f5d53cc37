#pragma once
// What a child process is doing, read from /proc: whether it waits for
// terminal input, whether it has ended, and how much memory it has used.

#include <sys/types.h>

#include <optional>

namespace testing_support {

// True once the process has taken every byte sent to its terminal (its
// standard input) and sleeps waiting for more, or has ended: the input
// queue is empty and it sleeps in read, select, pselect6, poll or ppoll.
// Bytes just written to the pty master may still be on their way to the
// queue, so callers also wait for a sign on the screen where they can.
bool processIdle(pid_t pid);

// How many bytes the process has read so far, from files and terminals
// alike (its rchar); nullopt when that cannot be told. A program that reads
// nothing but its terminal while it waits for keys has taken the bytes
// sent to it once this has grown by their number.
std::optional<long long> bytesRead(pid_t pid);

// True when the process is gone or a zombie.
bool processEnded(pid_t pid);

// The peak resident set size (VmHWM) in KiB, while the process lives.
std::optional<long> peakResidentKiB(pid_t pid);

// The processor time the process has used so far, in milliseconds, to the
// nanosecond (the scheduler's own count, /proc/<pid>/schedstat); up to date
// while the process sleeps.
std::optional<double> cpuMilliseconds(pid_t pid);

}  // namespace testing_support
