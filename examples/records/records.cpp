// An EXAMPLE records program. It stands in for the real one so that the
// whole job can be seen end to end: it reads "TALVO.CFG" as any reader may
// (the troop number, then the two paths with their trailing blanks
// dropped), shows what it found below the dialogue (the paths' bytes that
// a terminal would act on as escapes), waits for a key and ends with the
// terminal as it found it.

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t kRecordLength = 22;

struct Settings {
  std::int16_t troopNumber = 0;
  std::string campPath;
  std::string workPath;
};

// The text as it may go to the terminal: control codes, DEL and bytes from
// 0x80 up (C1 controls to some terminals, broken UTF-8 to others) become
// \xHH, and a backslash \\, so a crafted file can neither act on the
// terminal nor pass for other bytes.
std::string printable(std::string_view text) {
  constexpr std::string_view kHexDigits = "0123456789abcdef";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (byte < 0x20 || byte >= 0x7F) {
      out += "\\x";
      out += kHexDigits[byte >> 4];
      out += kHexDigits[byte & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

std::string withoutTrailingBlanks(const unsigned char* field, std::size_t width) {
  std::string text(reinterpret_cast<const char*>(field), width);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

bool readSettings(Settings& settings) {
  const int fd = ::open("TALVO.CFG", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::array<unsigned char, kRecordLength> record{};
  const ssize_t n = ::pread(fd, record.data(), record.size(), 0);
  ::close(fd);
  if (n != static_cast<ssize_t>(record.size())) return false;
  settings.troopNumber = static_cast<std::int16_t>(record[0] | (record[1] << 8));
  settings.campPath = withoutTrailingBlanks(record.data() + 2, 10);
  settings.workPath = withoutTrailingBlanks(record.data() + 12, 10);
  return true;
}

// Raw mode for the one key press, undone however the program ends.
class KeyWait {
 public:
  explicit KeyWait(int fd) : fd_(fd), ok_(::tcgetattr(fd, &saved_) == 0) {
    if (!ok_) return;
    termios raw = saved_;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(fd_, TCSADRAIN, &raw);
  }
  ~KeyWait() {
    if (ok_) ::tcsetattr(fd_, TCSADRAIN, &saved_);
  }
  KeyWait(const KeyWait&) = delete;
  KeyWait& operator=(const KeyWait&) = delete;
  void waitForKey() const {
    char byte = 0;
    while (::read(fd_, &byte, 1) < 0) {
    }
  }

 private:
  int fd_;
  termios saved_{};
  bool ok_;
};

void say(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

int main() {
  const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
  const int out = tty >= 0 ? tty : STDOUT_FILENO;
  Settings settings;
  std::string text = "\r\n[example records program: a demonstration, not the real one]\r\n";
  if (readSettings(settings)) {
    text += "  troop number " + std::to_string(settings.troopNumber) + "\r\n";
    text += "  CAMP data in " + printable(settings.campPath) + "\r\n";
    text += "  WORK data in " + printable(settings.workPath) + "\r\n";
  } else {
    text += "  TALVO.CFG could not be read\r\n";
  }
  text += "Press a key to end.";
  say(out, text);
  if (tty >= 0) {
    KeyWait wait(tty);
    wait.waitForKey();
  }
  // The colours the dialogue left are ours to reset; the cursor was left
  // hidden for us to show.
  say(out, "\x1b[0m\x1b[?25h\r\n");
  return 0;
}
