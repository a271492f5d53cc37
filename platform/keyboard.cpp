#include "platform/keyboard.hpp"

#include <csignal>

#include "platform/signals.hpp"

namespace platform {
namespace {

// At most this many bytes are read between two waits, so that a long paste
// still meets a wait, and the requests it acts on, every few milliseconds.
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

void KeyReader::queueOnly(const protocol::DecodedKeys& keys) {
  queuedCount_ = 0;
  next_ = 0;
  queue(keys);
}

void KeyReader::queue(const protocol::DecodedKeys& keys) {
  for (const console::Key& key : keys) queued_.at(queuedCount_++) = key;
}

void KeyReader::readArrived() {
  queuedCount_ = 0;
  next_ = 0;
  if (arrived_ == 0) return;
  const SignalsLetIn letIn;
  while (arrived_ > 0 && queuedCount_ + protocol::DecodedKeys::kMost <= queued_.size()) {
    --arrived_;
    std::uint8_t byte = 0;
    // Not there after all, or read after a request to end came: the wait
    // in read() finds out why.
    if (terminal_.readWaitingByte(byte) != ReadStatus::kByte || terminateSignal() != 0) {
      arrived_ = 0;
      return;
    }
    const protocol::DecodedKeys keys = decoder_.feed(byte);
    queue(keys);
    if (std::find(keys.begin(), keys.end(), console::kEnterKey) != keys.end()) return;
  }
}

std::optional<console::Key> KeyReader::takeArrived() {
  if (terminateSignal() != 0) return std::nullopt;
  if (next_ == queuedCount_) readArrived();
  if (next_ < queuedCount_) return queued_[next_++];
  return std::nullopt;
}

ReadStatus KeyReader::waitForByte() {
  std::optional<std::chrono::milliseconds> timeout;
  if (decoder_.pending()) timeout = decoder_.pendingEscapeOnly() ? escapeDelay_ : sequenceDelay_;
  std::uint8_t byte = 0;
  const ReadStatus status = terminal_.readByte(byte, timeout);
  if (status == ReadStatus::kByte) {
    // What came with it is read without waiting.
    arrived_ = std::min(terminal_.inputWaiting(), kMostReadWithoutWaiting);
    queueOnly(decoder_.feed(byte));
  } else if (status == ReadStatus::kTimeout) {
    queueOnly(decoder_.onTimeout());
  }
  return status;
}

void KeyReader::present(Display& display) {
  lastPresent_ = Clock::now();
  display.present();
}

console::Key KeyReader::read(Display& display) {
  // Nothing changes the model while this call waits (a stop or a resize
  // repaints by itself): one present before the first wait is enough, and
  // a key that comes from a wait needs none.
  bool presented = false;
  for (;;) {
    if (const std::optional<console::Key> key = takeArrived()) {
      if (!presented && Clock::now() - lastPresent_ >= kEchoInterval) present(display);
      return *key;
    }
    if (!presented) {
      present(display);
      presented = true;
    }
    switch (waitForByte()) {
      case ReadStatus::kByte:
      case ReadStatus::kTimeout:
        break;
      case ReadStatus::kSignal:
        display.actOnSignalRequests();
        break;
      case ReadStatus::kClosed:
        endRun(SIGHUP);
    }
  }
}

}  // namespace platform
