/*
 * Drives a KeyDecoder with the bytes a terminal sends and checks which keys come out, then checks
 * the code page 437 mapping that gives characters their codes. Most tests are tables run through
 * `expectDecoded`, which gives each case a new decoder; `decode` feeds the bursts and calls the
 * timeout where bytes are still pending, and `collect` gathers the keys. The pause between bursts
 * is therefore part of the input: the same bytes can mean different keys with and without it.
 */
#include "protocol/key_decoder.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "console/key.hpp"
#include "protocol/cp437.hpp"

namespace console {
// Readable keys in failure messages; static, so no other test file clashes.
static void PrintTo(const Key& key, std::ostream* os) {
  // Indexed by the numeric value of KeyKind, so the names must stand in the order of the enum; a
  // kind past the fifth would read beyond the array.
  static constexpr const char* kKinds[] = {"char", "Enter", "Backspace", "Left", "Esc"};
  *os << kKinds[static_cast<int>(key.kind)];
  // The code is printed as a number because many codes are control characters or bytes above 127.
  if (key.kind == KeyKind::kCharacter) *os << ' ' << static_cast<int>(key.code);
}
}  // namespace console

namespace {

using console::characterKey;
using console::Key;
using protocol::KeyDecoder;

using console::kBackspaceKey;
using console::kEnterKey;
using console::kEscapeKey;
using console::kLeftArrowKey;
using console::kNoCodeKey;

// Only the first `count` entries are keys. The assertion leaves this function before a count that
// is too large can carry the iterator past the array; the caller goes on.
void collect(const protocol::DecodedKeys& decoded, std::vector<Key>& keys) {
  ASSERT_LE(decoded.count, decoded.keys.size());
  keys.insert(keys.end(), decoded.keys.begin(),
              decoded.keys.begin() + static_cast<std::ptrdiff_t>(decoded.count));
}

// Each burst arrives byte by byte without a pause; after each one the
// terminal stays quiet long enough for the timeout.
std::vector<Key> decode(KeyDecoder& decoder, const std::vector<std::string>& bursts) {
  std::vector<Key> keys;
  for (const std::string& burst : bursts) {
    // Plain char may be signed, so the cast keeps a byte such as 0xc3 at 195 instead of a negative
    // number.
    for (char c : burst) collect(decoder.feed(static_cast<std::uint8_t>(c)), keys);
    // The timeout is called only when something is held back, and must settle all of it: whatever
    // the burst, nothing may stay pending afterwards.
    if (decoder.pending()) collect(decoder.onTimeout(), keys);
    EXPECT_FALSE(decoder.pending());
  }
  return keys;
}

struct DecodeCase {
  const char* name;
  std::vector<std::string> bursts;
  std::vector<Key> keys;
};

void expectDecoded(bool utf8, const std::vector<DecodeCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeyDecoder decoder(utf8);
    EXPECT_EQ(decode(decoder, c.bursts), c.keys);
  }
}

TEST(KeyDecoder, SingleBytes) {
  // The zero byte needs the count-and-character constructor, since a string built from the literal
  // "\0" would be empty.
  const std::vector<DecodeCase> cases = {
      {"letter", {"a"}, {characterKey('a')}},
      {"Enter as line feed (ICRNL on, Ctrl-J)", {"\n"}, {kEnterKey}},
      {"Enter as carriage return (ICRNL off)", {"\r"}, {kEnterKey}},
      {"Backspace as DEL", {"\x7f"}, {kBackspaceKey}},
      {"Backspace as Ctrl-H", {"\b"}, {kBackspaceKey}},
      {"Ctrl-C", {"\x03"}, {characterKey(3)}},
      {"Ctrl-Z", {"\x1a"}, {characterKey(26)}},
      {"Tab", {"\t"}, {characterKey(9)}},
      {"Ctrl-Space is 0", {std::string(1, '\0')}, {kNoCodeKey}},
      {"typed ahead", {"ab\n"}, {characterKey('a'), characterKey('b'), kEnterKey}},
  };
  expectDecoded(true, cases);
}

TEST(KeyDecoder, LeftArrowInBothForms) {
  // Only the plain arrow is kLeftArrowKey. A modifier parameter or a second Esc in front makes it
  // a key without a code, so a modified arrow cannot act as Left.
  const std::vector<DecodeCase> cases = {
      {"CSI", {"\x1b[D"}, {kLeftArrowKey}},
      {"SS3", {"\x1bOD"}, {kLeftArrowKey}},
      {"then a key", {"\x1b[Dx"}, {kLeftArrowKey, characterKey('x')}},
      {"Ctrl-Left is another key", {"\x1b[1;5D"}, {kNoCodeKey}},
      {"Shift-Left is another key", {"\x1b[1;2D"}, {kNoCodeKey}},
      {"older xterm's modified SS3", {"\x1bO5D"}, {kNoCodeKey}},
      {"Alt-Left in rxvt", {"\x1b\x1b[D"}, {kNoCodeKey}},
      {"Alt-Left in rxvt, SS3 form", {"\x1b\x1bOD"}, {kNoCodeKey}},
  };
  expectDecoded(true, cases);
}

// Each of these is one key without a code, consumed whole: the key typed
// right after it arrives untouched.
TEST(KeyDecoder, OtherSequencesAreOneKeyWithoutACode) {
  // A '[' straight after ESC [ does not end the sequence but takes one more byte, as in ESC [ [ A.
  // After a parameter, as in ESC [ 1 [, it is the final byte.
  const char* const sequences[] = {
      "\x1b[A",      "\x1b[B",    "\x1b[C",    "\x1bOA",    "\x1bOC",     // arrows
      "\x1b[H",      "\x1b[F",    "\x1bOH",    "\x1bOF",                  // Home, End
      "\x1b[1~",     "\x1b[4~",   "\x1b[7~",   "\x1b[8~",                 // Home, End (VT, rxvt)
      "\x1b[2~",     "\x1b[3~",   "\x1b[5~",   "\x1b[6~",                 // Ins, Del, PgUp, PgDn
      "\x1bOP",      "\x1bOS",    "\x1b[15~",  "\x1b[24~",                // F1, F4, F5, F12
      "\x1b[[A",     "\x1b[[E",                                           // Linux console F1, F5
      "\x1b\x1b[[A",                                                      // the same after ESC ESC
      "\x1b[1[",                                                          // '[' ends it here
      "\x1b[11~",    "\x1b[1;5P", "\x1b[1;5R", "\x1b[3;5~", "\x1b[1;3C",  // modified
      "\x1b[2$",     "\x1b[a",    "\x1bOa",                               // rxvt Shift, Ctrl
      "\x1b[?1;2c",                                                       // a private reply
      "\x1b\x1b[A",                                                       // rxvt Alt-Up
      "\x1b\x1bO5A",                                                      // the same, SS3
  };
  for (const char* sequence : sequences) {
    SCOPED_TRACE(testing::PrintToString(std::string(sequence)));
    KeyDecoder decoder(true);
    // The added "x" checks the length from both sides: a sequence ended too early would leave
    // extra keys before it, and one ended too late would swallow it.
    EXPECT_EQ(decode(decoder, {std::string(sequence) + "x"}),
              (std::vector{kNoCodeKey, characterKey('x')}));
  }
}

TEST(KeyDecoder, EscapeAndTimeouts) {
  // On a timeout a lone Esc becomes kEscapeKey, while a sequence already begun becomes one key
  // without a code. After the pause "[D" is just two characters. A control byte that breaks into a
  // sequence is not lost: ESC [ 1 and a line feed give the unfinished sequence as one key and then
  // Enter.
  const std::vector<DecodeCase> cases = {
      {"lone Esc", {"\x1b"}, {kEscapeKey}},
      {"Esc, pause, then a key", {"\x1b", "a"}, {kEscapeKey, characterKey('a')}},
      {"Esc, pause, then a sequence", {"\x1b", "\x1b[D"}, {kEscapeKey, kLeftArrowKey}},
      {"Esc, pause, then the rest of a sequence",
       {"\x1b", "[D"},
       {kEscapeKey, characterKey('['), characterKey('D')}},
      {"two lone Escs", {"\x1b", "\x1b"}, {kEscapeKey, kEscapeKey}},
      {"CSI cut short by the pause", {"\x1b["}, {kNoCodeKey}},
      {"parameters cut short", {"\x1b[1;5", "x"}, {kNoCodeKey, characterKey('x')}},
      {"SS3 cut short", {"\x1bO"}, {kNoCodeKey}},
      {"Linux function key cut short", {"\x1b[["}, {kNoCodeKey}},
      {"Alt-modified sequence cut short", {"\x1b\x1b["}, {kNoCodeKey}},
      {"CSI broken by Enter", {"\x1b[1\n"}, {kNoCodeKey, kEnterKey}},
      {"CSI broken by another sequence", {"\x1b[1\x1b[D"}, {kNoCodeKey, kLeftArrowKey}},
      {"SS3 broken by Backspace", {"\x1bO\x7f"}, {kNoCodeKey, kBackspaceKey}},
  };
  expectDecoded(true, cases);
}

// A multiplexer that holds a lone Esc back (tmux, GNU screen) passes it on
// glued to the next key typed, in the very bytes of Alt plus that key: the
// Esc and the key both count. Alt with a cursor or function key stays one
// key without a code (above).
TEST(KeyDecoder, EscGluedToTheNextKeyIsBothKeys) {
  // With three Escs before "[D", the first is a key of its own and the other two begin the
  // Alt-Left form, so two keys come out. Some literals are split because a hex escape takes in
  // every hex digit that follows: "\x1b415" would be read as a single escape.
  const std::vector<DecodeCase> cases = {
      {"a digit",
       {"\x1b"
        "415\r"},
       {kEscapeKey, characterKey('4'), characterKey('1'), characterKey('5'), kEnterKey}},
      {"a letter", {"\x1bx"}, {kEscapeKey, characterKey('x')}},
      {"Backspace", {"\x1b\x7f"}, {kEscapeKey, kBackspaceKey}},
      {"Enter", {"\x1b\r"}, {kEscapeKey, kEnterKey}},
      {"a control code", {"\x1b\x03"}, {kEscapeKey, characterKey(3)}},
      {"a UTF-8 character", {"\x1b\xc3\xa9"}, {kEscapeKey, characterKey(130)}},
      {"a UTF-8 character cut short",
       {"\x1b\xe4\xb8"},
       {kEscapeKey, characterKey(0xe4), characterKey(0xb8)}},
      {"a broken UTF-8 character",
       {"\x1b\xc3"
        "A"},
       {kEscapeKey, characterKey(0xc3), characterKey('A')}},
      {"Esc", {"\x1b\x1b"}, {kEscapeKey, kEscapeKey}},
      {"Esc and a key", {"\x1b\x1bq"}, {kEscapeKey, kEscapeKey, characterKey('q')}},
      {"three Escs", {"\x1b\x1b\x1b"}, {kEscapeKey, kEscapeKey, kEscapeKey}},
      {"Esc and rxvt's Alt-Left", {"\x1b\x1b\x1b[D"}, {kEscapeKey, kNoCodeKey}},
  };
  expectDecoded(true, cases);
}

// Calls `feed` directly to see the state between bytes: each byte up to the '5' gives no key and
// leaves the decoder pending, and the 'C' completes the one key. A timeout that comes when nothing
// is pending must give no key.
TEST(KeyDecoder, SequenceSplitAcrossReadsStaysPending) {
  KeyDecoder decoder(true);
  for (char c : std::string("\x1b[1;5")) {
    EXPECT_EQ(decoder.feed(static_cast<std::uint8_t>(c)).count, 0u);
    EXPECT_TRUE(decoder.pending());
  }
  const auto decoded = decoder.feed('C');
  ASSERT_EQ(decoded.count, 1u);
  EXPECT_EQ(decoded.keys[0], kNoCodeKey);
  EXPECT_FALSE(decoder.pending());
  EXPECT_EQ(decoder.onTimeout().count, 0u);
}

TEST(KeyDecoder, Utf8Characters) {
  // A character in the code page gives its code, and a valid one outside it gives one key without
  // a code, not one per byte. The glyphs of codes 8 and 27, U+25D8 and U+2190, also give no code,
  // although U+263A gives 1.
  const std::vector<DecodeCase> cases = {
      {"e acute", {"\xc3\xa9"}, {characterKey(130)}},
      {"no-break space", {"\xc2\xa0"}, {characterKey(255)}},
      {"box drawing", {"\xe2\x95\xac"}, {characterKey(206)}},
      {"a glyph of the low codes", {"\xe2\x98\xba"}, {characterKey(1)}},
      {"the glyph of Backspace's code", {"\xe2\x97\x98"}, {kNoCodeKey}},
      {"the glyph of Esc's code", {"\xe2\x86\x90"}, {kNoCodeKey}},
      {"CJK", {"\xe4\xb8\xad"}, {kNoCodeKey}},
      {"four bytes", {"\xf0\x9f\x98\x80"}, {kNoCodeKey}},
      {"Euro sign", {"\xe2\x82\xac"}, {kNoCodeKey}},
      {"between letters",
       {"a\xc3\xa9z"},
       {characterKey('a'), characterKey(130), characterKey('z')}},
  };
  expectDecoded(true, cases);
}

TEST(KeyDecoder, InvalidUtf8BytesAreTheirOwnCodes) {
  // Builds the expected list with one character key for each byte value.
  const auto codes = [](std::initializer_list<int> list) {
    std::vector<Key> keys;
    for (int c : list) keys.push_back(characterKey(static_cast<std::uint8_t>(c)));
    return keys;
  };
  // Bytes that form no valid character are not dropped: each comes out as its own code, in order.
  // F0 9F 98 could still become a character, so they are held until the 'A' arrives, and that one
  // `feed` returns four keys; DecodedKeys needs room for that many. The byte that breaks a
  // character starts afresh: after E4, the bytes C3 A9 still decode to 130.
  const std::vector<DecodeCase> cases = {
      {"lone continuation", {"\xa9"}, codes({0xa9})},
      {"bad continuation",
       {"\xc3"
        "A"},
       codes({0xc3, 'A'})},
      {"overlong two bytes", {"\xc0\x80"}, codes({0xc0, 0x80})},
      {"overlong three bytes", {"\xe0\x80\x80"}, codes({0xe0, 0x80, 0x80})},
      {"overlong four bytes", {"\xf0\x8f\xbf\xbf"}, codes({0xf0, 0x8f, 0xbf, 0xbf})},
      {"surrogate", {"\xed\xa0\x80"}, codes({0xed, 0xa0, 0x80})},
      {"beyond U+10FFFF", {"\xf4\x90\x80\x80"}, codes({0xf4, 0x90, 0x80, 0x80})},
      {"invalid lead", {"\xf5\x80"}, codes({0xf5, 0x80})},
      {"three bytes of four, then a letter",
       {"\xf0\x9f\x98"
        "A"},
       codes({0xf0, 0x9f, 0x98, 'A'})},
      {"cut short by the pause", {"\xe4\xb8"}, codes({0xe4, 0xb8})},
      {"cut short by a new character", {"\xe4\xc3\xa9"}, codes({0xe4, 130})},
      {"cut short by a sequence", {"\xc3\x1b[D"}, {characterKey(0xc3), kLeftArrowKey}},
  };
  expectDecoded(true, cases);
}

TEST(KeyDecoder, WithoutUtf8EveryByteIsItsOwnCode) {
  // Without UTF-8 no byte waits for a continuation, so C3 A9 is two keys. The single byte 0x82
  // gives 130, the same key that C3 A9 gives in UTF-8 mode. Escape sequences and editing keys do
  // not depend on the mode.
  const std::vector<DecodeCase> cases = {
      {"two bytes of UTF-8", {"\xc3\xa9"}, {characterKey(0xc3), characterKey(0xa9)}},
      {"a high code", {"\x82"}, {characterKey(130)}},
      {"editing keys still decoded",
       {"\x7f\b\n\r"},
       {kBackspaceKey, kBackspaceKey, kEnterKey, kEnterKey}},
      {"sequences still decoded", {"\x1b[D\x1b[C"}, {kLeftArrowKey, kNoCodeKey}},
      {"Esc glued to a high code", {"\x1b\xe9"}, {kEscapeKey, characterKey(0xe9)}},
      {"lone Esc", {"\x1b"}, {kEscapeKey}},
  };
  expectDecoded(false, cases);
}

TEST(KeyDecoder, SequencesShapedLikeACursorReportAreOneKeyEach) {
  // The program never asks for the position while it reads keys, so a
  // report-shaped sequence is a key without a code (xterm's Ctrl-F3 is one).
  KeyDecoder decoder(true);
  // One decoder takes all six bursts, so anything left over from one report would show up in the
  // keys of the next.
  EXPECT_EQ(
      decode(decoder, {"\x1b[A", "\x1b[12;40R", "\x1b[12R", "\x1b[;5R", "\x1b[1;2;3R", "a"}),
      (std::vector{kNoCodeKey, kNoCodeKey, kNoCodeKey, kNoCodeKey, kNoCodeKey, characterKey('a')}));
}

TEST(KeyDecoder, OverlongParametersAreStillOneKey) {
  KeyDecoder decoder(true);
  // The parameter runs to 40 digits. However many of them the decoder keeps, it must go on
  // consuming up to the final 'R', or the remaining digits would come out as typed characters
  // before the "x".
  const std::string report = "\x1b[1;" + std::string(40, '1') + "R";
  EXPECT_EQ(decode(decoder, {report + "x"}), (std::vector{kNoCodeKey, characterKey('x')}));
}

TEST(Cp437, MapsBothWays) {
  // Code 0 is shown as a blank, the same character as code 32, so the way back can give only one
  // of them: a space returns 32, which is why the loop below starts at 1.
  EXPECT_EQ(protocol::cp437ToUnicode(0), U' ');
  EXPECT_EQ(protocol::cp437ToUnicode(1), U'\u263A');
  EXPECT_EQ(protocol::cp437ToUnicode(31), U'\u25BC');
  EXPECT_EQ(protocol::cp437ToUnicode('A'), U'A');
  EXPECT_EQ(protocol::cp437ToUnicode(127), U'\u2302');
  EXPECT_EQ(protocol::cp437ToUnicode(130), U'\u00E9');
  EXPECT_EQ(protocol::cp437ToUnicode(254), U'\u25A0');
  EXPECT_EQ(protocol::cp437ToUnicode(255), U'\u00A0');
  // Every code but 0 (a blank) comes back from its glyph, so no glyph is
  // listed twice.
  for (int code = 1; code < 256; ++code) {
    SCOPED_TRACE(code);
    // With 255 codes each coming back as itself, a glyph entered twice in the table would fail for
    // at least one of its two codes.
    EXPECT_EQ(protocol::unicodeToCp437(protocol::cp437ToUnicode(static_cast<std::uint8_t>(code))),
              code);
  }
  EXPECT_EQ(protocol::unicodeToCp437(0), 0);
  // A character outside the code page gives no value at all, which keeps it apart from U+0000,
  // whose answer is the real code 0.
  EXPECT_EQ(protocol::unicodeToCp437(U'\u20AC'), std::nullopt);
  EXPECT_EQ(protocol::unicodeToCp437(U'\u00E8'), 138);
}

}  // namespace
