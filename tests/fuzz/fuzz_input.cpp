// Typed input from any bytes: the number syntax, the item readers, the key
// decoder and the line editor fed with what it decodes. Every check stops
// the run with abort(), which libFuzzer reports as a crash.

#include <fuzzer/FuzzedDataProvider.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "console/key.hpp"
#include "console/line_input.hpp"
#include "console/screen.hpp"
#include "errors/error_number.hpp"
#include "protocol/key_decoder.hpp"
#include "tests/support/long_double_reference.hpp"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// Normalised: the significand's top bit set, or a zero of either sign.
bool normalised(console::ExtendedNumber value) {
  return value.significand == 0 ? value.exponent == 0 : (value.significand >> 63) == 1;
}

#if LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384
// Where long double is the x86 80-bit format: the characters that formed a
// decimal number, read by strtold (which knows no D exponent), give the
// same value, and a cast to single precision gives the stored one.
void checkAgainstLongDouble(const std::string& text, const console::ParsedNumber& number,
                            std::optional<float> stored) {
  if (number.used != 0 && text[0] != '&') {
    std::string decimal = text.substr(0, number.used);
    for (char& c : decimal) {
      if (c == 'd' || c == 'D') c = 'e';
    }
    require(number.value ==
            testing_support::fromLongDouble(std::strtold(decimal.c_str(), nullptr)));
  }
  const long double value = testing_support::toLongDouble(number.value);
  require(stored.has_value() == !testing_support::castOverflows(value));
  if (stored) {
    require(std::bit_cast<std::uint32_t>(*stored) ==
            std::bit_cast<std::uint32_t>(static_cast<float>(value)));
  }
}
#endif

void checkNumber(const std::string& text) {
  const console::ParsedNumber number = console::parseNumber(text);
  require(number.used <= text.size());
  require(normalised(number.value));
  if (number.used == 0) require(number.value == console::ExtendedNumber{});
  std::optional<float> stored;
  try {
    stored = console::storeSingle(number.value);
    require(std::isfinite(*stored));
  } catch (const errors::RaisedError& error) {
    require(error.number == errors::ErrorNumber::kOverflow);
  }
#if LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384
  checkAgainstLongDouble(text, number, stored);
#endif
}

void checkItems(std::string text, FuzzedDataProvider& choices) {
  if (text.size() > console::kMaxLineLength) text.resize(console::kMaxLineLength);
  console::InputLine line{text, 0};
  // Items never move back; a number item may stand still, so the rounds
  // are counted rather than waited out.
  for (std::size_t round = 0; round <= 2 * text.size() + 2; ++round) {
    const std::size_t before = line.readPosition;
    if (choices.ConsumeBool()) {
      const std::string item = console::takeTextItem(line);
      require(item.size() <= text.size());
      require(before == text.size() || line.readPosition > before);
    } else {
      require(normalised(console::takeNumberItem(line)));
    }
    require(line.readPosition >= before && line.readPosition <= text.size());
  }
}

void checkKeys(const std::string& bytes, bool utf8, std::uint64_t pauses) {
  protocol::KeyDecoder decoder(utf8);
  console::Screen screen;
  console::LineEditor editor;
  console::InputLine line;
  editor.start(screen, line);
  std::size_t keys = 0;
  const auto take = [&](const protocol::DecodedKeys& decoded) {
    for (const console::Key key : decoded) {
      if (key.kind == console::KeyKind::kCharacter) {
        // The editing keys' codes never stand in the line.
        require(key.code != 8 && key.code != 13 && key.code != 27);
      } else {
        require(key.code == 0);
      }
      if (editor.feed(key, screen, line)) editor.start(screen, line);
      require(line.characters.size() <= console::kMaxLineLength);
    }
    keys += decoded.size();
  };
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    take(decoder.feed(static_cast<std::uint8_t>(bytes[i])));
    if ((pauses >> (i % 64)) & 1) {
      take(decoder.onTimeout());
      require(!decoder.pending());
    }
    // Every key takes at least one byte of its own.
    require(keys <= i + 1);
  }
  take(decoder.onTimeout());
  require(!decoder.pending());
  require(keys <= bytes.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const bool utf8 = input.ConsumeBool();
  const auto pauses = input.ConsumeIntegral<std::uint64_t>();
  const std::string text = input.ConsumeRandomLengthString(512);
  checkNumber(text);
  checkKeys(text, utf8, pauses);
  checkItems(text, input);
  return 0;
}
