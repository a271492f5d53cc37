#include "control/startup.hpp"

#include <langinfo.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string_view>

#include "platform/render.hpp"
#include "control/program_end.hpp"
#include "platform/signals.hpp"

namespace control {
namespace {

constexpr std::string_view kTooBigMessage = "Program too big to fit in memory";

// Output is collected into one string per update; reserving its usual size
// up front is part of the fixed working memory the memory check takes.
constexpr std::size_t kOutputReserve = std::size_t{16} * 1024;

bool localeIsUtf8() {
  // Only the character set is wanted; every other locale category stays "C".
  const char* previous = std::setlocale(LC_CTYPE, "");
  bool utf8 = false;
  if (previous) {
    const char* codeset = nl_langinfo(CODESET);
    utf8 = codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  }
  std::setlocale(LC_CTYPE, "C");
  return utf8;
}

[[noreturn]] void onTerminate() {
  platform::emergencyRestore();
  std::abort();
}

void restoreAtExit() { platform::emergencyRestore(); }

}  // namespace

std::unique_ptr<Session> startProgram(int argc, char** argv) {
  // The platform version check has no counterpart here: any Linux will do.

  // The memory check: the program's fixed working memory, all at once.
  std::unique_ptr<Session> session;
  try {
    session.reset(new Session);
    session->inputLine.characters.reserve(console::kMaxLineLength);
    std::string reserve;
    reserve.reserve(kOutputReserve);
  } catch (const std::bad_alloc&) {
    session.reset();
  }
  if (!session) {
    std::fwrite(kTooBigMessage.data(), 1, kTooBigMessage.size(), stdout);
    std::fflush(stdout);
    std::exit(kExitFailure);
  }
  session->arguments = std::span<char* const>(argv, static_cast<std::size_t>(argc));

  session->terminal = platform::Terminal::openControlling();
  if (!session->terminal.isOpen()) {
    const int cause = errno;
    std::fprintf(stderr, "talvocfg: no terminal to work on (/dev/tty: %s)\n", std::strerror(cause));
    std::exit(kExitFailure);
  }

  platform::installSignalHandlers();
  std::set_terminate(onTerminate);
  std::atexit(restoreAtExit);

  platform::RenderOptions options;
  options.utf8 = localeIsUtf8();
  options.trueColor = platform::colorTermPromisesTrueColor(std::getenv("COLORTERM"));
  const platform::TakeOverResult takenOver = session->display.takeOver(options);
  session->screen = console::Screen(takenOver.start);
  session->keys.emplace(session->display, options.utf8);
  if (!takenOver.cursorReported) session->keys->decoder().expectLateCursorReport();
  return session;
}

}  // namespace control
