#include "platform/keyboard.hpp"

namespace platform {
namespace {

// Signals are let in only while the program waits: at most this many bytes
// are read between two waits, so that a long paste still lets them in
// every few milliseconds.
constexpr std::size_t kMostReadWithoutWaiting = 4096;

}  // namespace

std::optional<std::chrono::milliseconds> parseEscapeDelay(const char* text) {
  if (text == nullptr || *text == '\0') return std::nullopt;
  long milliseconds = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return std::nullopt;
    milliseconds = milliseconds * 10 + (*c - '0');
    if (milliseconds > kLongestEscapeDelay.count()) return std::nullopt;
  }
  return std::chrono::milliseconds{milliseconds};
}

void KeyReader::decode(protocol::DecodedKeys keys) {
  queued_ = keys;
  next_ = 0;
}

std::optional<console::Key> KeyReader::takeArrived() {
  for (;;) {
    if (next_ < queued_.count) return queued_.keys[next_++];
    if (arrived_ == 0) return std::nullopt;
    --arrived_;
    std::uint8_t byte = 0;
    if (terminal_.readWaitingByte(byte) != ReadStatus::kByte) {
      arrived_ = 0;  // next() finds out why
      return std::nullopt;
    }
    decode(decoder_.feed(byte));
  }
}

KeyRead KeyReader::next() {
  for (;;) {
    if (std::optional<console::Key> key = takeArrived()) return keyRead(*key);
    std::optional<std::chrono::milliseconds> timeout;
    if (decoder_.pending()) timeout = decoder_.pendingEscapeOnly() ? escapeDelay_ : sequenceDelay_;
    std::uint8_t byte = 0;
    switch (terminal_.readByte(byte, timeout)) {
      case ReadStatus::kByte:
        // What came with it is read without waiting.
        arrived_ = std::min(terminal_.inputWaiting(), kMostReadWithoutWaiting);
        decode(decoder_.feed(byte));
        break;
      case ReadStatus::kTimeout:
        decode(decoder_.onTimeout());
        break;
      case ReadStatus::kSignal:
        return {KeyStatus::kSignal};
      case ReadStatus::kClosed:
        return {KeyStatus::kHungUp};
    }
  }
}

}  // namespace platform
