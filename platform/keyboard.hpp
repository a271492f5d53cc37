#pragma once
// Keys from the terminal: bytes read one at a time (so that whatever follows
// the last Enter stays in the terminal for the records program) and decoded.
// A wait ends early when a signal asks for attention; acting on it is the
// caller's.

#include <cstddef>
#include <optional>

#include "console/key.hpp"
#include "platform/signals.hpp"
#include "platform/terminal.hpp"
#include "protocol/key_decoder.hpp"

namespace platform {

class KeyReader {
 public:
  KeyReader(Terminal& terminal, bool utf8) : terminal_(terminal), decoder_(utf8) {}
  // The next key; nullopt when a signal request is pending (see
  // signals.hpp). Throws TerminationRequest when the terminal is gone.
  std::optional<console::Key> next();

 private:
  Terminal& terminal_;
  protocol::KeyDecoder decoder_;
  protocol::DecodedKeys queued_{};  // decoded, not yet handed out
  std::size_t next_ = 0;            // the next of queued_ to hand out
};

}  // namespace platform
