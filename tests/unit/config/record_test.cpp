/*
 * Checks the 22-byte record in memory, without a file: how the troop number is read and stored,
 * and how the two text fields are filled. Tests of a single setter start from a record with every
 * byte set, make one call and compare all 22 bytes, so a change outside the field shows as clearly
 * as a wrong value inside it. Out-of-range numbers must raise an error and leave the record as it
 * was.
 */
#include "config/record.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "errors/error_number.hpp"
#include "tests/support/raised.hpp"

namespace {

using config::ConfigRecord;
using errors::ErrorNumber;

// Gives a copy as plain numbers: it does not follow later changes of the record, and a failed
// comparison prints readable values.
std::vector<int> bytesOf(std::span<const std::byte> bytes) {
  std::vector<int> values;
  for (std::byte b : bytes) values.push_back(std::to_integer<int>(b));
  return values;
}

std::vector<int> textBytes(std::string_view text) {
  std::vector<int> values;
  // The step through unsigned char matters where char is signed: the byte FF would otherwise
  // become -1 and never equal 255.
  for (char c : text) values.push_back(static_cast<unsigned char>(c));
  return values;
}

// The record with every byte set, so that a change outside a field shows.
ConfigRecord filledRecord() {
  ConfigRecord record;
  for (std::size_t i = 0; i < config::kRecordLength; ++i) {
    // Gives A0 to B5, all different and none of them a blank or a zero.
    record.bytes()[i] = static_cast<std::byte>(0xA0 + i);
  }
  return record;
}

// The value is low + 256 * high, less 65536 when the high byte is 128 or more: 01 C0 is 49153 -
// 65536 = -16383.
TEST(ConfigRecord, TroopNumberIsLittleEndianTwosComplement) {
  struct Case {
    const char* name;
    std::uint8_t low, high;
    std::int16_t expected;
  };
  const Case cases[] = {
      {"zero", 0x00, 0x00, 0},
      {"low byte only", 0x07, 0x00, 7},
      {"high byte weighs 256", 0x9F, 0x01, 415},
      {"FF FF is -1", 0xFF, 0xFF, -1},
      {"00 80 is the smallest", 0x00, 0x80, -32768},
      {"FF 7F is the largest", 0xFF, 0x7F, 32767},
      {"high byte 128 or more is negative", 0x01, 0xC0, -16383},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigRecord record = filledRecord();
    record.bytes()[0] = std::byte{c.low};
    record.bytes()[1] = std::byte{c.high};
    EXPECT_EQ(record.troopNumber(), c.expected);
  }
}

// Only exact halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. The float just above
// 0.5 is no tie and gives 1. -32768.5 still fits, because its even neighbour is -32768.
TEST(ConfigRecord, SetTroopNumberRoundsHalfToEvenLowByteFirst) {
  struct Case {
    const char* name;
    float value;
    std::array<int, 2> expected;
  };
  const Case cases[] = {
      {"2.5 down to even", 2.5f, {0x02, 0x00}},
      {"3.5 up to even", 3.5f, {0x04, 0x00}},
      {"-2.5 to even", -2.5f, {0xFE, 0xFF}},
      {"-1", -1.0f, {0xFF, 0xFF}},
      {"0.4 is stored as 0", 0.4f, {0x00, 0x00}},
      {"-0.5 is 0", -0.5f, {0x00, 0x00}},
      {"0.5000001 rounds up", 0.50000006f, {0x01, 0x00}},
      {"415", 415.0f, {0x9F, 0x01}},
      {"32767", 32767.0f, {0xFF, 0x7F}},
      {"32767.4 still fits", 32767.4f, {0xFF, 0x7F}},
      {"-32768.5 to even -32768", -32768.5f, {0x00, 0x80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigRecord record = filledRecord();
    const auto before = bytesOf(record.bytes());
    record.setTroopNumber(c.value);
    auto expected = before;
    expected[0] = c.expected[0];
    expected[1] = c.expected[1];
    EXPECT_EQ(bytesOf(record.bytes()), expected);
  }
}

// The rounded value decides, not the given one: 32767.4 becomes 32767 and fits, 32767.5 becomes
// 32768 and does not. Not a number compares false with any limit, so a range check must be written
// to catch it as well.
TEST(ConfigRecord, SetTroopNumberOutOfRangeIsOverflowAndChangesNothing) {
  struct Case {
    const char* name;
    float value;
  };
  const Case cases[] = {
      {"32767.5 rounds to 32768", 32767.5f},
      {"32768", 32768.0f},
      {"-32769", -32769.0f},
      {"-32768.6 rounds to -32769", -32768.6f},
      {"1e10", 1e10f},
      {"largest float", std::numeric_limits<float>::max()},
      {"infinity", std::numeric_limits<float>::infinity()},
      {"minus infinity", -std::numeric_limits<float>::infinity()},
      {"not a number", std::numeric_limits<float>::quiet_NaN()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigRecord record = filledRecord();
    const auto before = bytesOf(record.bytes());
    EXPECT_EQ(testing_support::numberRaisedBy([&] { record.setTroopNumber(c.value); }),
              ErrorNumber::kOverflow);
    EXPECT_EQ(bytesOf(record.bytes()), before);
  }
}

TEST(ConfigRecord, TextFieldsAreBlankFilledAndCutAtTen) {
  struct Case {
    const char* name;
    // A std::string can hold a zero byte. Such a case has to state its length, since a string made
    // from the bare literal would end at the first zero.
    std::string text;
    std::string field;
  };
  const Case cases[] = {
      {"short text is blank-filled", "CAMP", "CAMP      "},
      {"drive and path", "B:CAMP", "B:CAMP    "},
      {"lower case kept", "b:CAMP", "b:CAMP    "},
      {"exactly ten bytes, no blank", "ABCDEFGHIJ", "ABCDEFGHIJ"},
      {"eleven bytes lose the last", "ABCDEFGHIJK", "ABCDEFGHIJ"},
      {"empty text gives ten blanks", "", "          "},
      {"bytes kept as they are", std::string("\x00\xFF\x80 x", 5),
       std::string("\x00\xFF\x80 x     ", 10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigRecord camp = filledRecord();
    auto expected = bytesOf(camp.bytes());
    camp.setCampPath(c.text);
    const auto field = textBytes(c.field);
    std::copy(field.begin(), field.end(), expected.begin() + config::kCampPathOffset);
    EXPECT_EQ(bytesOf(camp.bytes()), expected);

    // A new record, so that the expected bytes show a change setWorkPath makes in the camp field.
    ConfigRecord work = filledRecord();
    expected = bytesOf(work.bytes());
    work.setWorkPath(c.text);
    std::copy(field.begin(), field.end(), expected.begin() + config::kWorkPathOffset);
    EXPECT_EQ(bytesOf(work.bytes()), expected);
  }
}

// The three setters together write all 22 bytes, so the result does not depend on what a new
// record holds.
TEST(ConfigRecord, SeparateDrivesExampleLayout) {
  ConfigRecord record;
  record.setTroopNumber(415.0f);
  record.setCampPath("B:CAMP");
  record.setWorkPath("C:WORK");
  const std::vector<int> expected{0x9F, 0x01, 0x42, 0x3A, 0x43, 0x41, 0x4D, 0x50, 0x20, 0x20, 0x20,
                                  0x20, 0x43, 0x3A, 0x57, 0x4F, 0x52, 0x4B, 0x20, 0x20, 0x20, 0x20};
  EXPECT_EQ(bytesOf(record.bytes()), expected);
}

}  // namespace
