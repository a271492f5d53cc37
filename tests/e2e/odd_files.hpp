#pragma once
// "TALVO.CFG" as something other than a regular file, made in a test's
// folder, with a way to see whether the program wrote anything to it.

#include <fcntl.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "tests/support/pty_session.hpp"

namespace e2e {

enum class OddKind {
  kLinkToNull,      // a symbolic link to /dev/null
  kLinkToTerminal,  // a symbolic link to a pseudo-terminal's device
  kTerminalDevice,  // that device made again with mknod in the folder (root only)
  kBlockDevice,     // a block device with no driver behind it (root only)
  kFifo,
  kLinkToFifo,
  kSocket,
  kDanglingLink,  // a symbolic link to a name nothing stands at
};

struct OddCase {
  const char* name;
  OddKind kind;
  int error;  // the number of the report at step 1
};

// 75 for everything that is there but not a regular file; a dangling link
// is a missing file, 53.
inline constexpr OddCase kOddCases[] = {
    {"link to /dev/null", OddKind::kLinkToNull, 75},
    {"link to a terminal device", OddKind::kLinkToTerminal, 75},
    {"terminal device made with mknod", OddKind::kTerminalDevice, 75},
    {"block device without a driver", OddKind::kBlockDevice, 75},
    {"FIFO", OddKind::kFifo, 75},
    {"link to a FIFO", OddKind::kLinkToFifo, 75},
    {"socket", OddKind::kSocket, 75},
    {"dangling link", OddKind::kDanglingLink, 53},
};

// The name a dangling link points at, in the same folder.
inline constexpr const char* kNowhere = "NOWHERE.CFG";

// What stands at "TALVO.CFG" for one case, and the ends it was seen by.
class OddFile {
 public:
  OddFile(const testing_support::TempDir& dir, OddKind kind) : dir_(dir) { make(kind); }
  ~OddFile() {
    for (const int fd : {probe_, keptOpen_}) {
      if (fd >= 0) ::close(fd);
    }
  }
  OddFile(const OddFile&) = delete;
  OddFile& operator=(const OddFile&) = delete;

  // Why it could not be made; empty when it was.
  const std::string& trouble() const { return trouble_; }
  // What was written to it, as far as the test can see: the bytes that
  // reached the terminal device or the FIFO, and for a dangling link the
  // file created at its target.
  std::string written() const {
    if (dir_.exists(kNowhere)) return "created " + std::string(kNowhere);
    if (probe_ < 0) return "";
    std::string bytes;
    char buffer[256];
    ssize_t n = 0;
    while ((n = ::read(probe_, buffer, sizeof buffer)) > 0)
      bytes.append(buffer, static_cast<std::size_t>(n));
    return bytes;
  }

 private:
  void fail(const std::string& what) { trouble_ = what + ": " + std::strerror(errno); }

  std::string path(const char* name) const { return dir_.file(name); }

  // A pseudo-terminal whose master shows what its device was given; the
  // device stays open here so that nothing written to it is dropped.
  bool openTerminal(std::string& device) {
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
      fail("openpty");
      return false;
    }
    probe_ = master;
    keptOpen_ = slave;
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    device = ::ptsname(master);
    return true;
  }

  void make(OddKind kind) {
    const std::string cfg = path("TALVO.CFG");
    std::string device;
    switch (kind) {
      case OddKind::kLinkToNull:
        if (::symlink("/dev/null", cfg.c_str()) != 0) fail("symlink");
        return;
      case OddKind::kLinkToTerminal:
        if (openTerminal(device) && ::symlink(device.c_str(), cfg.c_str()) != 0) fail("symlink");
        return;
      case OddKind::kTerminalDevice: {
        struct stat info {};
        if (!openTerminal(device)) return;
        if (::stat(device.c_str(), &info) != 0) {
          fail("stat " + device);
        } else if (::mknod(cfg.c_str(), S_IFCHR | 0666, info.st_rdev) != 0) {
          fail("mknod");
        }
        return;
      }
      case OddKind::kBlockDevice:
        // Major 240 is left for local use: no driver answers for it here.
        if (::mknod(cfg.c_str(), S_IFBLK | 0666, makedev(240, 0)) != 0) fail("mknod");
        return;
      case OddKind::kFifo:
      case OddKind::kLinkToFifo: {
        const std::string fifo = kind == OddKind::kFifo ? cfg : path("fifo");
        if (::mkfifo(fifo.c_str(), 0666) != 0) {
          fail("mkfifo");
          return;
        }
        // Held open for reading and writing, so the program's open would
        // not wait and what it wrote would stay in the FIFO to be seen.
        probe_ = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (probe_ < 0) fail("open FIFO");
        if (kind == OddKind::kLinkToFifo && ::symlink(fifo.c_str(), cfg.c_str()) != 0)
          fail("symlink");
        return;
      }
      case OddKind::kSocket: {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (cfg.size() >= sizeof address.sun_path) {
          trouble_ = "socket path too long";
          return;
        }
        std::memcpy(address.sun_path, cfg.c_str(), cfg.size() + 1);
        keptOpen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (keptOpen_ < 0 ||
            ::bind(keptOpen_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
          fail("socket");
        }
        return;
      }
      case OddKind::kDanglingLink:
        if (::symlink(path(kNowhere).c_str(), cfg.c_str()) != 0) fail("symlink");
        return;
    }
  }

  const testing_support::TempDir& dir_;
  std::string trouble_;
  int probe_ = -1;     // reads what reached the file
  int keptOpen_ = -1;  // the terminal device or the socket, held open
};

}  // namespace e2e
