// The record's write, whole or not at all, under a real file-size limit;
// and the signal that limit raises, ignored only while the write runs.

#include "platform/files.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ignored_signal.hpp"
#include "tests/support/file_size_limit.hpp"

namespace platform {
namespace {

using Bytes = std::vector<std::byte>;

// Runs replaceAt on in-memory files under several size limits, then checks that IgnoredSignal
// restores what it found. Each limited write happens in a child process that reports problems as
// text, and the parent reads the result through the descriptor both share. Old content counts up
// from 1 and the record from 0xA0, so the two never share a byte value and a partial write shows.
Bytes filled(std::size_t count, int first) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::byte>(first + i);
  return bytes;
}

// The buffer is larger than any file here, so a wrong length shows up in the comparison as well. A
// failed read gives an empty result.
Bytes contentOf(int fd) {
  Bytes bytes(256);
  const ssize_t got = pread(fd, bytes.data(), bytes.size(), 0);
  bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return bytes;
}

volatile sig_atomic_t sizeSignals = 0;
void countSizeSignal(int) { sizeSignals = sizeSignals + 1; }

TEST(ReplaceAt, UnderAFileSizeLimitTheFileIsWhollyWrittenOrAsItWas) {
  struct Case {
    const char* name;
    std::size_t initialLength;
    std::size_t offset;  // small: the bytes around it are held in memory
    rlim_t limit;
    bool fails;
  };
  // In the gap row the record starts at 8 and the limit is 12, so only 4 of its 22 bytes fit; the
  // file must return to 3 bytes. With room for all, 4 + 22 = 26 just meets the limit.
  const Case cases[] = {
      {"stopped inside the old length", 30, 0, 10, true},
      {"stopped at once", 30, 0, 0, true},
      {"stopped after growing the file", 5, 0, 10, true},
      {"stopped in a gap past the old end", 3, 8, 12, true},
      {"in the middle, stopped at the old end", 20, 4, 20, true},
      {"room for all of it", 30, 4, 26, false},
      {"room for all of it, growing", 5, 0, 22, false},
  };
  const Bytes record = filled(22, 0xA0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int fd = memfd_create("record", 0);
    ASSERT_GE(fd, 0);
    const Bytes initial = filled(c.initialLength, 1);
    ASSERT_EQ(pwrite(fd, initial.data(), initial.size(), 0), static_cast<ssize_t>(initial.size()));
    Bytes before;
    // Holds the old bytes the record would cover: 16 of them for offset 4 in a file of 20. A
    // record starting past the end covers none, and the check keeps the iterators in range.
    if (c.offset < initial.size()) {
      before.assign(initial.begin() + static_cast<std::ptrdiff_t>(c.offset),
                    initial.begin() + static_cast<std::ptrdiff_t>(
                                          std::min<std::size_t>(initial.size(), c.offset + 22)));
    }

    const std::string problem = testing_support::inChildWithFileSizeLimit(c.limit, [&] {
      struct sigaction counting {};
      counting.sa_handler = countSizeSignal;
      sigemptyset(&counting.sa_mask);
      // Counts any SIGXFSZ that gets through, and gives the later check a disposition to
      // recognise.
      sigaction(SIGXFSZ, &counting, nullptr);

      const auto outcome = replaceAt(fd, record, c.offset, {before, initial.size()});
      std::string found;
      // Equality here means the outcome is the opposite of the expected one.
      if (outcome.ok == c.fails) found += outcome.ok ? "no failure; " : "failed; ";
      if (!outcome.ok && outcome.failure.errnoValue != EFBIG) {
        found += "failed with errno " + std::to_string(outcome.failure.errnoValue) + "; ";
      }
      if (sizeSignals != 0) found += "SIGXFSZ reached the handler; ";
      struct sigaction now {};
      sigaction(SIGXFSZ, nullptr, &now);
      if (now.sa_handler != countSizeSignal) found += "the handler was not put back; ";
      return found;
    });
    EXPECT_EQ(problem, "");

    Bytes expected = initial;
    if (!c.fails) {
      // A file longer than the record's end keeps its tail: 30 bytes stay 30, while 5 grow to 22.
      expected.resize(std::max<std::size_t>(expected.size(), c.offset + record.size()));
      std::copy(record.begin(), record.end(),
                expected.begin() + static_cast<std::ptrdiff_t>(c.offset));
    }
    EXPECT_EQ(contentOf(fd), expected);
    close(fd);
  }
}

void markHandler(int) {}

TEST(IgnoredSignal, IgnoresWhileItLivesAndPutsTheDispositionBack) {
  struct Case {
    const char* name;
    void (*handler)(int);
    int flags;
  };
  const Case cases[] = {
      {"default action", SIG_DFL, 0},
      {"already ignored", SIG_IGN, 0},
      {"a handler with its flags", markHandler, SA_RESTART | SA_ONSTACK},
  };
  // Dispositions belong to the whole process, so the original is put back at the end for later
  // tests.
  struct sigaction original {};
  ASSERT_EQ(sigaction(SIGXFSZ, nullptr, &original), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct sigaction set {};
    set.sa_handler = c.handler;
    set.sa_flags = c.flags;
    sigemptyset(&set.sa_mask);
    // Marks the mask, so that restoring the handler alone would be noticed.
    sigaddset(&set.sa_mask, SIGUSR1);
    ASSERT_EQ(sigaction(SIGXFSZ, &set, nullptr), 0);
    struct sigaction now {};
    {
      const IgnoredSignal ignored(SIGXFSZ);
      sigaction(SIGXFSZ, nullptr, &now);
      EXPECT_EQ(now.sa_handler, SIG_IGN);
      // Ignored, a signal that comes meanwhile is dropped.
      EXPECT_EQ(raise(SIGXFSZ), 0);
    }
    sigaction(SIGXFSZ, nullptr, &now);
    EXPECT_EQ(now.sa_handler, c.handler);
    // Only these two flags are compared, since the system may report others of its own.
    EXPECT_EQ(now.sa_flags & (SA_RESTART | SA_ONSTACK), c.flags);
    EXPECT_EQ(sigismember(&now.sa_mask, SIGUSR1), 1);
  }
  sigaction(SIGXFSZ, &original, nullptr);
}

}  // namespace
}  // namespace platform
