#include "control/startup.hpp"

#include <cstdlib>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "control/diagnostic.hpp"
#include "control/program_end.hpp"
#include "errors/error_mapping.hpp"
#include "errors/error_number.hpp"
#include "platform/diagnostics.hpp"
#include "platform/signals.hpp"
#include "platform/terminfo.hpp"
#include "protocol/render.hpp"

namespace control {
namespace {

constexpr std::string_view kTooBigMessage = "Program too big to fit in memory";

// Output is collected into one string per update; reserving its usual size
// up front is part of the fixed working memory the memory check takes.
constexpr std::size_t kOutputReserve = std::size_t{16} * 1024;

// Whether the user's locale speaks UTF-8, from the variables that choose
// the character set (LC_ALL, then LC_CTYPE, then LANG), as "xx_YY.UTF-8" or
// "C.utf8". Loading the locale itself would cost a quarter of the program's
// memory; only its character set is wanted, and the program runs in "C".
bool localeIsUtf8() {
  const char* chosen = nullptr;
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') {
      chosen = value;
      break;
    }
  }
  if (chosen == nullptr) return false;
  std::string_view locale(chosen);
  const auto dot = locale.find('.');
  if (dot == std::string_view::npos) return false;
  std::string_view codeset = locale.substr(dot + 1);
  codeset = codeset.substr(0, codeset.find('@'));
  std::string normalized;
  for (char c : codeset) {
    if (c != '-' && c != '_')
      normalized += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return normalized == "utf8";
}

// A start that cannot go on: one line on standard error, and the end,
// with nothing created or changed.
// With a failed call's errno, the system's words for it follow, after what
// it was about: "what (about: reason)".
[[noreturn]] void refuseToStart(std::string_view what, std::string_view about = {},
                                std::optional<int> errnoValue = std::nullopt) {
  static DiagnosticLine line;
  startDiagnostic(line);
  line.append(what);
  if (errnoValue) {
    line.append(" (");
    if (!about.empty()) line.append(about).append(": ");
    appendSystemWords(line, *errnoValue);
    line.append(')');
  }
  platform::writeStandardErrorLine(line.view());
  std::exit(kExitFailure);
}

// The memory check fails: the message, and the end, without touching
// anything else.
[[noreturn]] void tooBigToFit() {
  platform::writeToStandardOutput(kTooBigMessage);
  std::exit(kExitFailure);
}

// A throw that finds no memory for itself (the runtime's emergency pool for
// that is missing too when memory was short at start) ends in
// std::terminate: the check must not need one to say that memory is missing.
struct TrialThrow {};

// The memory check: the program's fixed working memory, all at once (the
// session itself holds no heap memory until then). While it runs, an
// allocation that fails and a throw that cannot be made both end the
// program with the check's message. Its last part is a throw, as the run's
// failures and signals will throw.
void takeWorkingMemory(Session& session) {
  std::set_new_handler(tooBigToFit);
  const std::terminate_handler previous = std::set_terminate(tooBigToFit);
  session.inputLine.characters.reserve(console::kMaxLineLength);
  session.display.reserveOutput(kOutputReserve);
  try {
    throw TrialThrow{};
  } catch (const TrialThrow&) {
  }
  std::set_terminate(previous);
  std::set_new_handler(nullptr);
}

void restoreAtExit() { platform::emergencyRestore(); }

}  // namespace

void startProgram(Session& session, int argc, char** argv) {
  takeWorkingMemory(session);
  session.arguments = std::span<char* const>(argv, static_cast<std::size_t>(argc));

  // A dumb terminal (an editor's shell buffer, some CI consoles) would
  // show the escape sequences as text. An unset or unknown TERM goes on:
  // the sequences used are the common ones nearly every terminal has.
  if (const char* term = std::getenv("TERM"); term != nullptr && std::string_view(term) == "dumb") {
    refuseToStart("TERM=dumb: this terminal cannot show the 25x80 screen");
  }

  auto terminal = platform::Terminal::openControlling();
  if (!terminal.ok) {
    // Out of descriptors is not the lack of a terminal: said as error 67.
    if (errors::fileCallErrorNumber(terminal.failure) == errors::ErrorNumber::kTooManyFiles) {
      refuseToStart("too many files open", "/dev/tty", terminal.failure.errnoValue);
    }
    refuseToStart("no terminal to work on", "/dev/tty", terminal.failure.errnoValue);
  }
  session.terminal = std::move(terminal.value);

  // Never run without them: a signal would leave the terminal raw.
  if (const auto handlers = platform::installSignalHandlers(); !handlers.ok) {
    refuseToStart("cannot handle signals", {}, handlers.failure.errnoValue);
  }
  std::atexit(restoreAtExit);

  protocol::RenderOptions options;
  options.utf8 = localeIsUtf8();
  options.trueColor = protocol::colorTermPromisesTrueColor(std::getenv("COLORTERM"));
  options.backgroundColorErase = platform::terminalErasesInBackgroundColor(std::getenv("TERM"));
  if (const auto takenOver = session.display.takeOver(options); !takenOver.ok) {
    platform::restoreSignalHandlers();
    refuseToStart("the terminal will not take its modes", "/dev/tty", takenOver.failure.errnoValue);
  }
  // A slow link may part a key sequence after its ESC: a longer delay
  // keeps it one key, at the cost of a slower lone Esc.
  session.keys.emplace(session.terminal, options.utf8,
                       platform::parseEscapeDelay(std::getenv("TALVOCFG_ESCDELAY"))
                           .value_or(platform::kEscapeDelay));
}

}  // namespace control
