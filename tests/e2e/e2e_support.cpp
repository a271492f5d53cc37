#include "tests/e2e/e2e_support.hpp"

namespace e2e {

SessionOptions prepared(const TempDir& dir, SessionOptions options) {
  options.workDir = dir.path();
  // An entry the caller brought stands, such as the one withFaults adds with
  // verify_asan_link_order=0; a second one would leave two values under the same name.
  const bool hasSanitizerOptions =
      std::any_of(options.environment.begin(), options.environment.end(),
                  [](const std::string& entry) { return entry.rfind("ASAN_OPTIONS=", 0) == 0; });
  if (!hasSanitizerOptions)
    options.environment.push_back(std::string("ASAN_OPTIONS=") + kSanitizerOptions);
  // Lines typed ahead for the records double are there when it starts; it
  // need not wait long for one that never comes.
  options.environment.push_back("RECORDS_DOUBLE_WAIT_MS=300");
  return options;
}

const char* programFor(const SessionOptions& options) {
  const bool preloads =
      std::any_of(options.environment.begin(), options.environment.end(),
                  [](const std::string& entry) { return entry.rfind("LD_PRELOAD=", 0) == 0; });
  return preloads ? kPreloadableProgram : kProgram;
}

std::unique_ptr<PtySession> start(const TempDir& dir, SessionOptions options) {
  // Chosen before the move below: arguments are evaluated in no fixed order, so programFor could
  // otherwise look at options already emptied.
  const char* program = programFor(options);
  return std::make_unique<PtySession>(program, prepared(dir, std::move(options)));
}

std::unique_ptr<PtySession> startAfter(const TempDir& dir, const std::string& commands,
                                       SessionOptions options, const char* program) {
  // The word after the -c string becomes $0, so the program's path needs no quoting of its own.
  // "ulimit -n 5" runs as: ulimit -n 5 && exec "$0". The && keeps the program from running without
  // its limit, and exec keeps the process id, so signals sent to the session's process reach the
  // program and not a shell.
  options.arguments = {"-c", commands + " && exec \"$0\"",
                       program != nullptr ? program : programFor(options)};
  return std::make_unique<PtySession>("/bin/sh", prepared(dir, std::move(options)));
}

SessionOptions withFaults(std::string faults, SessionOptions options) {
  options.environment.push_back(std::string("LD_PRELOAD=") + kFaultLibrary);
  options.environment.push_back("TALVO_FAULT=" + faults);
  // The sanitizer runtime must otherwise come first among the libraries.
  options.environment.push_back(std::string("ASAN_OPTIONS=verify_asan_link_order=0:") +
                                kSanitizerOptions);
  return options;
}

SessionOptions withMemoryShortFrom(const std::string& marker, SessionOptions options) {
  const std::string preload = "LD_PRELOAD=";
  const auto preloading =
      std::find_if(options.environment.begin(), options.environment.end(),
                   [&](const std::string& entry) { return entry.rfind(preload, 0) == 0; });
  if (preloading == options.environment.end()) {
    options.environment.push_back(preload + kMemoryShortLibrary);
    options.environment.push_back(std::string("ASAN_OPTIONS=verify_asan_link_order=0:") +
                                  kSanitizerOptions);
  } else {
    *preloading += std::string(":") + kMemoryShortLibrary;
  }
  options.environment.push_back("TALVO_MEMORY_SHORT_FROM=" + marker);
  return options;
}

SessionOptions withIoctlProbe(const std::string& log, SessionOptions options) {
  options.environment.push_back(std::string("LD_PRELOAD=") + kIoctlProbe);
  options.environment.push_back("TALVO_IOCTL_LOG=" + log);
  options.environment.push_back(std::string("ASAN_OPTIONS=verify_asan_link_order=0:") +
                                kSanitizerOptions);
  return options;
}

SessionOptions withTerminalRaise(const std::string& setting, SessionOptions options) {
  options.environment.push_back(std::string("LD_PRELOAD=") + kIoctlProbe);
  options.environment.push_back("TALVO_TERMINAL_RAISE=" + setting);
  options.environment.push_back(std::string("ASAN_OPTIONS=verify_asan_link_order=0:") +
                                kSanitizerOptions);
  return options;
}

void installRecordsDouble(const TempDir& dir) {
  std::ifstream in(kRecordsDouble, std::ios::binary);
  std::ostringstream program;
  program << in.rdbuf();
  dir.write("talvo.exe", program.str());
  ::chmod(dir.file("talvo.exe").c_str(), 0755);
}

std::unique_ptr<PtySession> startOnTargetMachine(const TempDir& dir, SessionOptions options) {
  const char* program = std::getenv("TALVO_E2E_PROGRAM");
  if (program == nullptr || *program == '\0') return start(dir, std::move(options));
  std::vector<std::string> command;
  if (const char* emulator = std::getenv("TALVO_E2E_EMULATOR")) {
    std::istringstream words(emulator);
    for (std::string word; words >> word;) command.push_back(word);
  }
  if (command.empty())
    return std::make_unique<PtySession>(program, prepared(dir, std::move(options)));
  command.emplace_back(program);
  options.arguments.insert(options.arguments.begin(), command.begin() + 1, command.end());
  return std::make_unique<PtySession>(command.front(), prepared(dir, std::move(options)));
}

void installRecordsScript(const TempDir& dir) {
  dir.write("talvo.exe",
            "#!/bin/sh\n"
            "{ echo \"args=$*\"; echo \"cwd=$(pwd)\"; } >handoff.txt\n"
            "printf 'RECORDS SCRIPT RAN'\n");
  ::chmod(dir.file("talvo.exe").c_str(), 0755);
}

// A missing file or name comes back as a marker in angle brackets, so a failed comparison says
// what was absent. The first matching line wins.
std::string handOffValue(const TempDir& dir, std::string_view name) {
  if (!dir.exists("handoff.txt")) return "<no handoff.txt>";
  std::istringstream lines(dir.read("handoff.txt"));
  std::string line;
  // The "=" belongs to the prefix: "row" finds "row=4" and returns "4", but passes over "rows=25".
  const std::string prefix = std::string(name) + "=";
  while (std::getline(lines, line)) {
    if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
  }
  return "<no " + std::string(name) + ">";
}

bool waitForEntry(PtySession& session, int row, int entryColumn) {
  return session.waitUntil([&](const VtermScreen& screen) {
    return screen.cursorVisible() && screen.cursorRow() == row &&
           screen.cursorColumn() == entryColumn;
  });
}

bool waitForEntry(PtySession& session, Question question) {
  return waitForEntry(session, question.row, question.entryColumn);
}

namespace {

Answer at(Question question, std::string text) {
  return {std::move(text), question.row, question.entryColumn};
}

}  // namespace

Answer troop(std::string text) { return at(kTroopQuestion, std::move(text)); }
Answer sameDisk(std::string text) { return at(kSameDiskQuestion, std::move(text)); }
Answer camping(std::string text) { return at(kCampingQuestion, std::move(text)); }
Answer work(std::string text) { return at(kWorkQuestion, std::move(text)); }

bool answer(PtySession& session, const std::vector<Answer>& answers) {
  for (const auto& a : answers) {
    if (!waitForEntry(session, a.row, a.entryColumn)) {
      ADD_FAILURE() << "no entry at row " << a.row << " column " << a.entryColumn
                    << " before typing \"" << a.text << "\"";
      return false;
    }
    session.send(a.text + "\r");
    // When a question is asked again in the same place, the cursor may still stand there from
    // before Enter was handled, and the next waitForEntry would pass too early. Waiting here after
    // the last answer too means that true covers all of them.
    if (!session.waitUntil([&](const VtermScreen&) { return programIdle(session); })) {
      ADD_FAILURE() << "no answer to \"" << a.text << "\"";
      return false;
    }
  }
  return true;
}

bool programIdle(const PtySession& session) { return testing_support::processIdle(session.pid()); }

bool rawModes(const termios& modes) {
  // Signal keys count as off in either of two ways: ISIG cleared, or ISIG left on with both the
  // interrupt and the suspend character disabled.
  const bool signalKeysOff = (modes.c_lflag & ISIG) == 0 || (modes.c_cc[VINTR] == _POSIX_VDISABLE &&
                                                             modes.c_cc[VSUSP] == _POSIX_VDISABLE);
  return (modes.c_lflag & (ICANON | ECHO)) == 0 && signalKeysOff;
}

bool inRawModes(const PtySession& session) { return rawModes(session.modes()); }

bool atTroopQuestion(const VtermScreen& screen) {
  return screen.cursorVisible() && screen.cursorRow() == kTroopQuestion.row &&
         screen.cursorColumn() == kTroopQuestion.entryColumn;
}

bool reachesTroopQuestion(PtySession& session) {
  // The check for an ended process spares a full timeout when the program dies early. Since the
  // wait then succeeds for both outcomes, the screen is looked at once more to tell them apart.
  return session.waitUntil([&](const VtermScreen& screen) {
    return atTroopQuestion(screen) || testing_support::processEnded(session.pid());
  }) && atTroopQuestion(session.screen());
}

bool endsWithin(PtySession& session, std::chrono::milliseconds wait) {
  return session.waitUntil(
      [&](const VtermScreen&) { return testing_support::processEnded(session.pid()); }, wait);
}

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

std::string hex(std::string_view data) {
  std::string out;
  char buffer[4];
  // Unsigned, so that 0x9F prints as "9F" and is not sign-extended to eight digits, which would
  // not fit the buffer of two digits, a blank and the terminator.
  for (unsigned char c : data) {
    std::snprintf(buffer, sizeof buffer, "%02X ", c);
    out += buffer;
  }
  if (!out.empty()) out.pop_back();
  return out;
}

std::string textAt(const VtermScreen& screen, int row, int column, std::size_t length) {
  std::string text;
  for (std::size_t i = 0; i < length; ++i) {
    char32_t c = screen.cell(row, column + static_cast<int>(i)).character;
    // One char for each cell, so index i of the result is always column + i, whatever the cell
    // holds.
    text += c < 0x80 ? static_cast<char>(c) : '?';
  }
  return text;
}

std::string trimmedRow(const VtermScreen& screen, int row) {
  std::string text = textAt(screen, row, 1, static_cast<std::size_t>(screen.columns()));
  // On a row of blanks the search gives npos, and npos + 1 wraps to 0, which erases the whole
  // text.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string reportText(int number, int position) {
  std::string text = "Error " + std::to_string(number) + " ";
  // The position appears only for numbers below 256, after two blanks: 5 and 12 give "Error 5  at
  // pgm-ctr: 12 ", while 300 gives "Error 300 ".
  if (number < 256) text += " at pgm-ctr: " + std::to_string(position) + " ";
  return text;
}

termios freshModes() {
  int master = -1;
  int slave = -1;
  termios modes{};
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) {
    ::tcgetattr(slave, &modes);
    modes.c_iflag |= IUTF8;
    ::close(master);
    ::close(slave);
  }
  return modes;
}

bool sameModes(const termios& a, const termios& b) {
  // Compared field by field; the line speeds are not part of it.
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag &&
         std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

bool blockOutput(PtySession& session) {
  session.setReading(false);
  for (int i = 0; i < 400 && !session.outputBlocked(); ++i) {
    // The height alternates so that each call is a real change of size. At most 400 rounds of 5 ms
    // are tried, and reading stays off afterwards: the caller turns it on again.
    session.resize(i % 2 == 0 ? 24 : 25, 80);
    session.pumpFor(5ms);
  }
  return session.outputBlocked();
}

LeaseHolder::LeaseHolder(const std::string& path) {
  int ready[2];
  if (::pipe(ready) != 0) return;
  pid_ = ::fork();
  // The child ignores SIGIO because the kernel announces a lease break with it, and its default
  // action would kill the holder and so release the lease.
  if (pid_ == 0) {
    ::close(ready[0]);
    ::signal(SIGIO, SIG_IGN);
    const int fd = ::open(path.c_str(), O_RDONLY);
    const char verdict = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0 ? 'y' : 'n';
    // Saved before the writes can change errno. It means something only with the verdict 'n',
    // where it comes from open or, if that worked, from fcntl.
    const int error = errno;
    [[maybe_unused]] ssize_t n = ::write(ready[1], &verdict, 1);
    n = ::write(ready[1], &error, sizeof error);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char verdict = 'n';
  int error = 0;
  // Blocks until the child has reported, so the lease is in place when the constructor returns.
  // With the parent's write end closed, a child that dies early gives end of file here, not a
  // hang.
  if (pid_ > 0 && ::read(ready[0], &verdict, 1) == 1 &&
      ::read(ready[0], &error, sizeof error) == sizeof error) {
    held_ = verdict == 'y';
    error_ = error;
  }
  ::close(ready[0]);
}

LeaseHolder::~LeaseHolder() {
  // Without a child pid_ is -1, and kill(-1) would signal every process this user may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

LimitedRun startLimited(const TempDir& dir, const std::string& commands, SessionOptions options,
                        const char* program) {
  LimitedRun run;
  run.session = startAfter(dir, commands, std::move(options), program);
  if (reachesTroopQuestion(*run.session)) {
    run.start = LimitedStart::kAtQuestion;
    return run;
  }
  // Reached when the program ended or the wait ran out. A run at the question has returned above
  // with no result and is still running, for the caller to end.
  run.result = run.session->waitExit();
  if (!run.result || !run.result->exited) return run;
  const std::string& output = run.session->output();
  // Exit 127 alone is not enough: an escape byte in the output would mean that the program had
  // already written to the terminal.
  if (run.result->exitCode == 127 && output.find('\x1b') == std::string::npos) {
    run.start = LimitedStart::kNotLoaded;
  } else if (run.result->exitCode == 1 && output == kTooBigMessage) {
    run.start = LimitedStart::kTooBig;
  }
  return run;
}

std::string describe(const LimitedRun& run) {
  std::string text;
  if (!run.result) {
    text = "did not end";
  } else if (run.result->exited) {
    text = "exit " + std::to_string(run.result->exitCode);
  } else {
    text = "killed by signal " + std::to_string(run.result->termSignal);
  }
  return text + ", output [" + hex(run.session->output().substr(0, 120)) + "]";
}

std::optional<int> memoryFloorKiB(const char* program) {
  const auto reachesQuestion = [program](int kib) {
    TempDir dir;
    return startLimited(dir, "ulimit -v " + std::to_string(kib), {}, program).start ==
           LimitedStart::kAtQuestion;
  };
  int low = 256;  // far too little for any dynamically linked program
  int high = 64 * 1024;
  if (!reachesQuestion(high)) return std::nullopt;
  // Bisection: high is a limit that worked, low one taken to be too small. Both stay multiples of
  // 4, so a gap above 4 is at least 8 and the middle lies strictly between: 256 and 264 try 260.
  // About 14 runs close the gap.
  while (high - low > 4) {
    const int middle = (low + high) / 2 / 4 * 4;
    (reachesQuestion(middle) ? high : low) = middle;
  }
  return high;
}

}  // namespace e2e
