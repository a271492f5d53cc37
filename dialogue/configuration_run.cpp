#include "dialogue/configuration_run.hpp"

#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "config/record_file.hpp"
#include "console/line_input.hpp"
#include "control/hand_off.hpp"

namespace dialogue {
namespace {

constexpr std::string_view kTitleBeforeNumber = "TROOP";
constexpr std::string_view kTitleAfterNumber = "TALVO RECORDS CONFIGURATION";
constexpr std::string_view kTroopNumberPrompt = "Troop number: ";
constexpr std::string_view kSameDiskQuestion = "Are all files on the same disk (Y/N)";
constexpr std::string_view kYes = "Y";
constexpr std::string_view kNo = "N";
constexpr std::string_view kCampingPrompt = "Drive letter of CAMPING files: ";
constexpr std::string_view kWorkPrompt = "Drive letter of WORK data files: ";
constexpr std::string_view kCampOnOneDisk = "CAMP";
constexpr std::string_view kWorkOnOneDisk = "WORK";
constexpr std::string_view kCampSuffix = ":CAMP";
constexpr std::string_view kWorkSuffix = ":WORK";
constexpr std::string_view kRecordsProgram = "talvo.exe";

constexpr std::int16_t kTitleColumn = 26;
constexpr std::int16_t kTroopNumberRow = 4;
constexpr std::int16_t kSameDiskRow = 6;
constexpr std::int16_t kCampingRow = 8;
constexpr std::int16_t kWorkRow = 9;
constexpr std::int16_t kGreen = 2;
constexpr std::int16_t kBlack = 0;

constexpr errors::StepNumber kHandOffStep = 13;

// The values the run keeps from step to step.
struct WorkingValues {
  float troopNumber = 0;
  std::string sameDiskAnswer;
  std::string campingAnswer;
  std::string workAnswer;
};

struct Paths {
  std::string camp;
  std::string work;
};

class ConfigurationRun {
 public:
  explicit ConfigurationRun(control::Session& session)
      : session_(session), screen_(session.screen) {}

  errors::StepNumber currentStep() const { return step_; }
  // The file the step works on, empty for none.
  std::string_view stepFile() const { return stepFile_; }

  void run() {
    loadRecord();
    showTitle();
    askTroopNumber();
    const Paths paths = askWhereTheFilesAre();
    store(paths);
    writeAndClose();
    step(kHandOffStep, kRecordsProgram);
    control::runProgram(kRecordsProgram, session_.display, session_.arguments);
  }

 private:
  void step(errors::StepNumber number, std::string_view file = {}) {
    step_ = number;
    stepFile_ = file;
  }

  // Step 1: the stored record, before the screen is touched.
  void loadRecord() {
    step(1, config::kConfigFileName);
    file_.emplace(config::ConfigRecordFile::openConfigFile(config::kConfigFileName));
    file_->readRecord(1);
    values_.troopNumber = file_->troopNumber();
  }

  // Steps 2 to 4: cleared in the start colours, then green on black.
  void showTitle() {
    step(2);
    screen_.clearScreen();
    step(3);
    screen_.setColors(kGreen, kBlack, kBlack);
    step(4);
    screen_.tabTo(kTitleColumn);
    screen_.printText(kTitleBeforeNumber);
    screen_.printNumber(values_.troopNumber);
    screen_.printText(kTitleAfterNumber);
    screen_.endLine();
  }

  // An input statement: keys fed to the editor until Enter. The key
  // reader presents the screen and acts on the signals that come meanwhile.
  void readLine(std::string_view prompt, bool questionMark) {
    console::InputStatement statement;
    statement.start(screen_, session_.inputLine, prompt, questionMark, /*lineEnd=*/true);
    while (!statement.feed(session_.keys->read(session_.display), screen_, session_.inputLine)) {
    }
  }

  // Step 5, asked again while the answer equals 0 (negative zero too).
  void askTroopNumber() {
    do {
      step(5);
      screen_.placeCursor(kTroopNumberRow, 1);
      readLine(kTroopNumberPrompt, false);
      values_.troopNumber = console::storeSingle(console::takeNumberItem(session_.inputLine));
    } while (values_.troopNumber == 0);
  }

  // Steps 6 to 10. Only these jumps exist: back to step 6 on an answer that
  // is neither "Y" nor "N", and on an empty drive answer.
  Paths askWhereTheFilesAre() {
    for (;;) {
      step(6);
      screen_.placeCursor(kSameDiskRow, 1);
      screen_.printText(kSameDiskQuestion);
      readLine("", true);
      values_.sameDiskAnswer = console::takeTextItem(session_.inputLine);

      step(7);
      if (values_.sameDiskAnswer == kYes) {
        return {std::string(kCampOnOneDisk), std::string(kWorkOnOneDisk)};
      }
      step(8);
      if (values_.sameDiskAnswer != kNo) continue;

      step(9);
      screen_.placeCursor(kCampingRow, 1);
      readLine(kCampingPrompt, false);
      values_.campingAnswer = console::takeTextItem(session_.inputLine);
      if (values_.campingAnswer.empty()) continue;

      step(10);
      screen_.placeCursor(kWorkRow, 1);
      readLine(kWorkPrompt, false);
      values_.workAnswer = console::takeTextItem(session_.inputLine);
      if (values_.workAnswer.empty()) continue;

      // The first character as typed, whatever it is; the rest is dropped.
      return {values_.campingAnswer.front() + std::string(kCampSuffix),
              values_.workAnswer.front() + std::string(kWorkSuffix)};
    }
  }

  // Step 11: into the record buffer; a troop number outside the 16-bit
  // range ends the run here, before anything is written. So does a request
  // to end that came after the last key was taken.
  void store(const Paths& paths) {
    step(11);
    session_.display.actOnSignalRequests();
    file_->setCampPath(paths.camp);
    file_->setWorkPath(paths.work);
    file_->setTroopNumber(values_.troopNumber);
  }

  // Step 12, once more after a last look for a request to end.
  void writeAndClose() {
    step(12, config::kConfigFileName);
    session_.display.actOnSignalRequests();
    file_->writeRecord(1);
    // The file is let go whether or not the close succeeds.
    config::ConfigRecordFile file = std::move(*file_);
    file_.reset();
    file.closeConfigFile();
  }

  control::Session& session_;
  console::Screen& screen_;
  WorkingValues values_;
  // Open from step 1 to step 12; whatever way the run is left before, it
  // is closed without writing as the run goes.
  std::optional<config::ConfigRecordFile> file_;
  errors::StepNumber step_ = 0;
  std::string_view stepFile_;
};

}  // namespace

void runConfiguration(control::Session& session) {
  ConfigurationRun run(session);
  // A failure leaves the run with the number of the step it arose in;
  // an allocation that fails anywhere in it is error 14, about what the
  // step works on: an answer to keep, or the records program to start.
  try {
    run.run();
  } catch (errors::RaisedError& error) {
    error.step = run.currentStep();
    throw;
  } catch (const std::bad_alloc&) {
    const errors::Reason reason = run.currentStep() == kHandOffStep
                                      ? errors::Reason::kNoMemoryToStart
                                      : errors::Reason::kNoMemoryForText;
    throw errors::RaisedError{errors::ErrorNumber::kNoRoomForText, reason, 0, run.stepFile(),
                              run.currentStep()};
  }
}

}  // namespace dialogue
