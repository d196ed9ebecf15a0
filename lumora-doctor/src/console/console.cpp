#include "lumora-doctor/src/console/console.h"

#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include "lumora-doctor/src/console/terminal_text.h"
#include "platform/text/utf8.h"

namespace lumora_doctor::console {
namespace {

// A wrapped line could not be rewritten in place; the step text is cut to
// fit an ordinary terminal width.
constexpr size_t kStepTextRunes = 70;

}  // namespace

Console::~Console() { EndStep(); }

void Console::AddSecret(std::string_view value) {
  std::lock_guard<std::mutex> lock(secrets_mu_);
  auto more = std::make_shared<platform::text::KnownSecrets>(*secrets_);
  more->Add(value);
  secrets_ = std::move(more);
}

std::shared_ptr<const platform::text::KnownSecrets> Console::Secrets() const {
  std::lock_guard<std::mutex> lock(secrets_mu_);
  return secrets_;
}

std::string Console::Masked(std::string_view line) const { return Secrets()->Mask(redaction::MaskUrlUserInfo(line)); }

// The log is written under mu_ too, so that nothing follows the note of an
// interruption.
void Console::PrintAndLog(std::string_view line) {
  std::string shown = Masked(line);
  std::string logged = Secrets()->Mask(StripAnsi(shown));
  std::lock_guard<std::mutex> lock(mu_);
  if (interrupted_) return;
  EraseStepLocked();
  out_ << ForTerminal(shown) << '\n';
  if (step_name_) DrawStepLocked();
  out_.flush();
  log_.LogLine(logged);
}

void Console::Log(std::string_view line) {
  std::string logged = Secrets()->Mask(StripAnsi(Masked(line)));
  std::lock_guard<std::mutex> lock(mu_);
  if (!interrupted_) log_.LogLine(logged);
}

void Console::Show(std::string_view text) {
  std::string shown = ForTerminal(Masked(text));
  std::lock_guard<std::mutex> lock(mu_);
  if (interrupted_) return;
  EraseStepLocked();
  out_ << shown;
  out_.flush();
}

void Console::Interrupt(std::string_view note) {
  std::string shown = Masked(note);
  std::string logged = Secrets()->Mask(StripAnsi(shown));
  std::lock_guard<std::mutex> lock(mu_);
  if (interrupted_) return;
  interrupted_ = true;
  // The step line stays: it says what was interrupted. Without one the
  // cursor may stand after a question or a piece of a command's output.
  step_drawn_ = false;
  step_name_.reset();
  for (const auto& [held_shown, held_logged] : held_back_) {
    out_ << held_shown << '\n';
    log_.LogLine(held_logged);
  }
  held_back_.clear();
  out_ << '\n' << ForTerminal(style_.Paint(shown, {kYellow})) << '\n';
  out_.flush();
  log_.LogLine(logged);
  step_changed_.notify_all();
}

void Console::HoldBack(const std::vector<std::string>& lines) {
  std::vector<std::pair<std::string, std::string>> held;
  for (const std::string& line : lines) {
    std::string shown = Masked(line);
    std::string logged = Secrets()->Mask(StripAnsi(shown));
    held.emplace_back(ForTerminal(shown), std::move(logged));
  }
  std::lock_guard<std::mutex> lock(mu_);
  held_back_ = std::move(held);
}

Console::Step Console::BeginStep(std::string_view name) {
  EndStep();
  LogStep(name);
  if (!live_) return Step(nullptr);
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (interrupted_) return Step(nullptr);
    step_name_ = std::string(platform::text::TruncateRunes(Masked(name), kStepTextRunes));
    step_start_ = std::chrono::steady_clock::now();
    DrawStepLocked();
    out_.flush();
  }
  ticker_ = std::thread([this] { Tick(); });
  return Step(this);
}

void Console::LogStep(std::string_view name) { Log("step: " + std::string(name)); }

Console::Step::~Step() {
  if (console_ != nullptr) console_->EndStep();
}

// The ticker is joined even when an interruption has taken the step line
// away already.
void Console::EndStep() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (step_name_) {
      step_name_.reset();
      EraseStepLocked();
      out_.flush();
    }
  }
  step_changed_.notify_all();
  if (ticker_.joinable()) ticker_.join();
}

void Console::Tick() {
  std::unique_lock<std::mutex> lock(mu_);
  while (step_name_) {
    step_changed_.wait_for(lock, std::chrono::seconds(1));
    if (!step_name_) break;
    EraseStepLocked();
    DrawStepLocked();
    out_.flush();
  }
}

void Console::DrawStepLocked() {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - step_start_);
  out_ << ForTerminal(
      style_.Paint("\xe2\x80\xa6 " + *step_name_ + " (" + std::to_string(seconds.count()) + "s)", {kDim}));
  step_drawn_ = true;
}

void Console::EraseStepLocked() {
  if (!step_drawn_) return;
  out_ << "\r\x1b[2K";  // back to the line's start and erase it
  step_drawn_ = false;
}

bool LiveProgressWanted() {
  const char* term = std::getenv("TERM");
  return isatty(STDOUT_FILENO) == 1 && (term == nullptr || std::string_view(term) != "dumb");
}

void DiscardPendingTerminalInput() {
  if (isatty(STDIN_FILENO) == 1) (void)tcflush(STDIN_FILENO, TCIFLUSH);
}

}  // namespace lumora_doctor::console
