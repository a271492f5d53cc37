#include "platform/keyboard.hpp"

#include <csignal>

namespace platform {

std::optional<console::Key> KeyReader::next() {
  for (;;) {
    if (next_ < queued_.count) return queued_.keys[next_++];
    queued_ = {};
    next_ = 0;
    // A lone Esc is told from the start of a sequence by a pause.
    std::optional<std::chrono::milliseconds> timeout;
    if (decoder_.pending()) timeout = protocol::KeyDecoder::kEscapeTimeout;
    std::uint8_t byte = 0;
    switch (terminal_.readByte(byte, timeout)) {
      case ReadStatus::kByte:
        queued_ = decoder_.feed(byte);
        break;
      case ReadStatus::kTimeout:
        queued_ = decoder_.onTimeout();
        break;
      case ReadStatus::kSignal:
        return std::nullopt;
      case ReadStatus::kClosed:
        throw TerminationRequest{SIGHUP};
    }
  }
}

}  // namespace platform
