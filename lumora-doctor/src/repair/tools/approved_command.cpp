#include "lumora-doctor/src/repair/tools/approved_command.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <deque>

#include "lumora-doctor/src/checks/settings.h"
#include "lumora-doctor/src/probing/output_cut.h"
#include "lumora-doctor/src/probing/signal_name.h"
#include "lumora-doctor/src/probing/terminal_handover.h"
#include "lumora-doctor/src/redaction/key_block_lines.h"
#include "platform/process/child.h"
#include "platform/process/pipe.h"
#include "platform/text/secret_stream.h"
#include "platform/text/utf8.h"
#include "platform/text/visible_text.h"

namespace lumora_doctor::repair::tools {
namespace {

using Clock = std::chrono::steady_clock;
using platform::process::Child;
using platform::process::UniqueFd;

// An unfinished line that stays quiet this long is shown as it is: it is
// most likely a question waiting for an answer.
constexpr auto kQuiet = std::chrono::milliseconds(200);
// Between asking a command past its limit to end and killing it.
constexpr auto kEndGrace = std::chrono::seconds(2);
// How long output is still read after the command exited (something it
// started in the background may hold its output open).
constexpr auto kDrain = std::chrono::seconds(2);
// How often a command that has the terminal is looked at (see WakeIfStopped).
constexpr auto kStopCheck = std::chrono::milliseconds(250);
// Without a pidfd the exit is looked for this often.
constexpr auto kExitTick = std::chrono::milliseconds(10);
// A line longer than this is shown in pieces of this size.
constexpr size_t kLongestLine = 4096;
constexpr const char* kIndent = "    ";

// The end of one output stream, for the model: `keep` bytes, and `margin`
// more so that a secret the cut falls in is masked whole before the cut.
class Tail {
 public:
  Tail(size_t keep, size_t margin, redaction::FileKind kind) : keep_(keep), window_(keep + margin + 4), kind_(kind) {}

  void Add(std::string_view bytes) {
    kept_.append(bytes);
    // A few bytes more than asked, so that the cut can move to the start of
    // a character.
    if (kept_.size() > window_) {
      kept_.erase(0, kept_.size() - window_);
      dropped_ = true;
    }
  }

  std::string Text(const SecretMasks* masks) const { return MaskedTail(masks, kept_, dropped_, keep_, kind_); }

 private:
  size_t keep_;
  size_t window_;
  redaction::FileKind kind_;
  std::string kept_;
  bool dropped_ = false;
};

// The length of the longest prefix of `text` that ends on a character
// boundary (a character still arriving is held back).
size_t WholeCharacters(const std::string& text) { return text.size() - platform::text::IncompleteUtf8Tail(text); }

// What one command adds to the session log: its first and its last lines up
// to these sizes, and a note of how much was left out between them. A
// command may print without end; the log is meant to be shared.
constexpr size_t kLogHeadBytes = size_t{512} << 10;
constexpr size_t kLogTailBytes = size_t{512} << 10;

// Logs a command's lines within the bound above.
class BoundedLog {
 public:
  explicit BoundedLog(console::Console& console) : console_(console) {}

  // True when `line` is to be logged now (the head has room); else it is
  // kept for the tail, which Finish logs.
  bool Take(std::string line) {
    const size_t bytes = line.size() + 1;
    if (tail_.empty() && head_bytes_ + bytes <= kLogHeadBytes) {
      head_bytes_ += bytes;
      return true;
    }
    tail_bytes_ += bytes;
    tail_.push_back(std::move(line));
    while (tail_bytes_ > kLogTailBytes && tail_.size() > 1) {
      left_out_ += tail_.front().size() + 1;
      tail_bytes_ -= tail_.front().size() + 1;
      tail_.pop_front();
    }
    return false;
  }

  // Logs the note of what was left out, then the kept tail.
  void Finish() {
    if (left_out_ > 0) {
      console_.Log(std::string(kIndent) + "[" + std::to_string(left_out_) + " bytes of output left out of this log]");
    }
    for (const std::string& line : tail_) console_.Log(line);
    tail_.clear();
    left_out_ = 0;
  }

 private:
  console::Console& console_;
  size_t head_bytes_ = 0;
  size_t tail_bytes_ = 0;
  size_t left_out_ = 0;
  std::deque<std::string> tail_;
};

// Shows the command's two output streams line by line as they come. Each
// stream is masked as one text before it is split into lines, cut or made
// visible, so that a secret a line break or a long line's cut splits is
// still found whole. The secrets of the files a command prints are masked
// in its lines before anything else looks at them; a line a key's body may
// still go on from waits for the lines that tell, or until the other
// stream writes: the lines keep the order the command wrote them in, and a
// run that goes on is then masked from the next line on.
class OutputRelay {
 public:
  OutputRelay(console::Console& console, const SecretMasks* masks, redaction::FileKind kind)
      : console_(console), masks_(masks), kind_(kind), whole_lines_(NeedsWholeLines(masks, kind)), log_(console) {
    if (masks == nullptr) return;
    const redaction::FileSecrets* files = masks->file_secrets();
    for (Line& line : lines_) {
      line.secrets.emplace(masks->known());
      if (files == nullptr) continue;
      if (!files->anywhere().empty()) line.file_values.emplace(files->anywhere());
      if (files->NeedsWholeLines()) line.file_lines.emplace(*files);
    }
  }

  ~OutputRelay() {
    if (holding_) console_.HoldBack({});
  }

  // What the other stream's masker held back comes first: the two keep the
  // order in which the command wrote them.
  void Add(size_t stream, std::string_view bytes, Clock::time_point now) {
    Line& line = lines_[stream];
    line.last = now;
    FlushHeld(1 - stream);
    ShowHeldLines(1 - stream);
    if (!line.secrets) {
      Split(stream, bytes);
      return;
    }
    line.held = true;
    std::string masked = line.secrets->Feed(bytes);
    Split(stream, line.file_values ? line.file_values->Feed(masked) : masked);
  }

  // Shows what has been quiet for kQuiet of the unfinished lines; the time
  // the next one would be due, if any. A quiet stream gives up what its
  // masker held back: a command waiting for an answer must show its
  // question, though a secret it prints with a pause of kQuiet inside it,
  // or with the other stream written in its midst, is then masked as two
  // pieces. Output of a file of a known format, or of a command that
  // prints credential files holding words or a key, is shown by whole
  // lines only: the masks need the whole line to find such a secret.
  std::optional<Clock::time_point> ShowQuiet(Clock::time_point now) {
    std::optional<Clock::time_point> next;
    if (whole_lines_) return next;
    for (size_t stream = 0; stream < lines_.size(); ++stream) {
      Line& line = lines_[stream];
      // A line of a key's body is hidden whole or shown as a mask, once known.
      if (line.key_blocks.InBody()) continue;
      if (!line.held && WholeCharacters(line.text) <= line.shown) continue;
      if (now - line.last < kQuiet) {
        if (!next || line.last + kQuiet < *next) next = line.last + kQuiet;
        continue;
      }
      FlushHeld(stream);
      size_t upto = WholeCharacters(line.text);
      if (upto <= line.shown) continue;
      std::string piece = Visible(line.text.substr(line.shown, upto - line.shown));
      console_.Show(on_screen_ == static_cast<int>(stream) ? piece : LineBreakIfOpen() + kIndent + piece);
      line.shown = upto;
      on_screen_ = static_cast<int>(stream);
    }
    return next;
  }

  // Ends the lines still open when the command is over.
  void Finish() {
    for (size_t stream = 0; stream < lines_.size(); ++stream) {
      FlushHeld(stream);
      if (!lines_[stream].text.empty()) Complete(stream);
      if (lines_[stream].file_lines) {
        for (const std::string& whole : lines_[stream].file_lines->Finish()) ShowLine(stream, whole);
      }
    }
    HoldBack();
    log_.Finish();
  }

 private:
  struct Line {
    std::optional<platform::text::SecretStream> secrets;  // none when nothing is masked
    // The values of the files the command prints masked everywhere, after
    // the known secrets; none when it prints none.
    std::optional<platform::text::SecretStream> file_values;
    // The other secrets of those files, masked in whole lines; none when
    // they have none (whole_lines_ is set when they do).
    std::optional<redaction::FileSecrets::Lines> file_lines;
    bool held = false;  // the masker may hold bytes back
    std::string text;   // the masked bytes of the line so far
    size_t shown = 0;   // how many of them are on the screen already
    bool after_cr = false;
    Clock::time_point last;
    // Whether the line is within a private key's body, which no line shows
    // alone.
    redaction::KeyBlockLines key_blocks;
  };

  void FlushHeld(size_t stream) {
    Line& line = lines_[stream];
    if (!line.held) return;
    line.held = false;
    std::string masked = line.secrets->Finish();
    if (line.file_values) {
      masked = line.file_values->Feed(masked);
      masked += line.file_values->Finish();
    }
    Split(stream, masked);
  }

  // Takes masked text into the stream's lines.
  void Split(size_t stream, std::string_view bytes) {
    Line& line = lines_[stream];
    for (char c : bytes) {
      bool crlf = line.after_cr && c == '\n';
      line.after_cr = c == '\r';
      if (crlf) continue;
      // A lone carriage return (a progress line redrawn) ends a line too:
      // nothing the command prints may overwrite what is shown.
      if (c == '\n' || c == '\r') {
        Complete(stream);
        continue;
      }
      line.text += c;
      if (line.text.size() >= kLongestLine) BreakLongLine(stream);
    }
  }

  std::string Visible(std::string_view raw) const {
    return platform::text::MakeVisibleKeepingLines(ForPerson(masks_, raw, kind_));
  }

  // A line break when another stream's unfinished line stands on the screen.
  std::string LineBreakIfOpen() {
    if (on_screen_ < 0) return "";
    on_screen_ = -1;
    return "\n";
  }

  // Shows a line that grew too long as a line of its own, cut after its last
  // whole character; the rest starts the next one.
  void BreakLongLine(size_t stream) {
    Line& line = lines_[stream];
    size_t cut = WholeCharacters(line.text);
    if (cut == 0) cut = line.text.size();
    std::string rest = line.text.substr(cut);
    line.text.resize(cut);
    Complete(stream);
    line.text = std::move(rest);
  }

  void Complete(size_t stream) {
    Line& line = lines_[stream];
    if (line.file_lines) {
      // None of it is on the screen yet (ShowQuiet).
      for (const std::string& whole : line.file_lines->Push(line.text)) ShowLine(stream, whole);
      HoldBack();
    } else {
      ShowLine(stream, line.text);
    }
    line.text.clear();
    line.shown = 0;
  }

  // Shows the lines `stream` holds back for a key's body that may go on
  // from them (Lines::GiveUp).
  void ShowHeldLines(size_t stream) {
    Line& line = lines_[stream];
    if (!line.file_lines) return;
    const std::vector<std::string> lines = line.file_lines->GiveUp();
    if (lines.empty()) return;
    for (const std::string& whole : lines) ShowLine(stream, whole);
    HoldBack();
  }

  // Hands the console the lines the streams hold back, as the command's end
  // would show them: the doctor's interruption, which ends all output,
  // shows them first.
  void HoldBack() {
    std::vector<std::string> held;
    for (const Line& line : lines_) {
      if (!line.file_lines) continue;
      redaction::KeyBlockLines blocks = line.key_blocks;  // what showing them would make of it
      for (const std::string& raw : line.file_lines->Held()) {
        if (std::optional<std::string> text = blocks.Next(raw)) held.push_back(kIndent + Visible(*text));
      }
    }
    if (held.empty() && !holding_) return;
    holding_ = !held.empty();
    console_.HoldBack(held);
  }

  // Shows the whole line `raw`, of which line.shown bytes are on the screen.
  void ShowLine(size_t stream, std::string_view raw) {
    Line& line = lines_[stream];
    // A line shown in part already is none of a key's body: Next gives it back as it is.
    const std::optional<std::string> text = line.key_blocks.Next(raw);
    if (!text) return;
    std::string whole = kIndent + Visible(*text);
    if (line.shown == 0) {
      std::string open = LineBreakIfOpen();
      if (!open.empty()) console_.Show(open);
      if (log_.Take(whole)) {
        console_.PrintAndLog(whole);
      } else {
        console_.Show(whole + "\n");
      }
    } else {
      // Its start is on the screen already; the log gets it whole.
      std::string rest = Visible(text->substr(line.shown));
      console_.Show((on_screen_ == static_cast<int>(stream) ? rest : LineBreakIfOpen() + kIndent + rest) + "\n");
      on_screen_ = -1;
      if (log_.Take(whole)) console_.Log(whole);
    }
  }

  console::Console& console_;
  const SecretMasks* masks_;
  redaction::FileKind kind_;
  bool whole_lines_;  // no piece of a line is shown before it is whole
  BoundedLog log_;
  std::array<Line, 2> lines_;  // standard output, standard error
  int on_screen_ = -1;         // the stream whose unfinished line the cursor stands after
  bool holding_ = false;       // the console has lines of ours to show if the doctor is interrupted
};

// The signal that stopped the command's leader, or 0 while it runs. A
// member of a group that has the terminal may still have been stopped for
// reading it just before it was handed over (see terminal_handover.h): that
// group is woken here and 0 returned.
int StoppedBy(Child& child) {
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(child.pid()), &info, WSTOPPED | WNOHANG | WNOWAIT) != 0) return 0;
  if (info.si_pid != child.pid()) return 0;
  if (info.si_status == SIGTTIN || info.si_status == SIGTTOU) {
    (void)child.SignalLiveGroup(SIGCONT);
    return 0;
  }
  return info.si_status;
}

// Reads what is there; closes the stream at its end or on an error.
void ReadAvailable(UniqueFd& fd, size_t stream, Tail& tail, OutputRelay* relay) {
  char buf[65536];
  const platform::process::ReadSomeResult read = platform::process::ReadSome(fd.get(), buf);
  if (read.ended) {
    fd.reset();
    return;
  }
  if (read.bytes == 0) return;
  std::string_view bytes(buf, read.bytes);
  tail.Add(bytes);
  if (relay != nullptr) relay->Add(stream, bytes, Clock::now());
}

struct Ending {
  std::optional<platform::process::ExitStatus> status;
  bool timed_out = false;
  int stopped_by = 0;                     // the signal that stopped it while it had the terminal (Ctrl-Z: SIGTSTP)
  std::optional<platform::Error> failed;  // the system failed us while waiting
};

// Waits for the command, relaying its output, and ends it at its limit.
// A command stopped while it has the terminal (Ctrl-Z) is ended as well: the
// doctor has no jobs to continue later, and a stopped group would keep the
// terminal, deaf to Ctrl-C, until the limit. The person gets the terminal
// back at once.
Ending Watch(Child& child, const ApprovedCommand& command, std::array<Tail, 2>& tails, OutputRelay* relay,
             probing::TerminalHandover& handover) {
  std::array<UniqueFd, 2> pipes = {std::move(child.stdout_pipe()), std::move(child.stderr_pipe())};
  for (UniqueFd& fd : pipes) (void)platform::process::SetNonBlocking(fd.get(), true);
  Ending ending;
  const Clock::time_point deadline = Clock::now() + command.limit;
  std::optional<Clock::time_point> kill_at;
  std::optional<Clock::time_point> drain_until;
  for (;;) {
    Clock::time_point now = Clock::now();
    if (!ending.status) {
      auto status = child.TryWait();
      if (!status.ok()) {
        ending.failed = status.error();
        return ending;
      }
      if (status->has_value()) {
        ending.status = **status;
        drain_until = now + kDrain;
      }
    }
    if (ending.status && ((!pipes[0] && !pipes[1]) || now >= *drain_until)) return ending;
    const bool ending_it = ending.timed_out || ending.stopped_by != 0;
    if (!ending.status && !ending_it && now >= deadline) {
      ending.timed_out = true;
      (void)child.SignalLiveGroup(SIGTERM);
      kill_at = now + kEndGrace;
    }
    if (handover.active() && !ending.status && !ending_it) {
      if (int stop = StoppedBy(child); stop != 0) {
        ending.stopped_by = stop;
        handover.TakeBack();
        // Continued, so that it can take the request to end.
        (void)child.SignalLiveGroup(SIGTERM);
        (void)child.SignalLiveGroup(SIGCONT);
        kill_at = now + kEndGrace;
      }
    }
    if (kill_at && now >= *kill_at) {
      (void)child.SignalGroup(SIGKILL);  // also what the command left behind in its group
      kill_at.reset();
    }

    std::optional<Clock::time_point> wake_at = relay != nullptr ? relay->ShowQuiet(now) : std::nullopt;
    auto earliest = [&](std::optional<Clock::time_point> t) {
      if (t && (!wake_at || *t < *wake_at)) wake_at = t;
    };
    if (!ending.status && !ending.timed_out && ending.stopped_by == 0) earliest(deadline);
    earliest(kill_at);
    earliest(drain_until);
    if (!ending.status && child.exit_fd() < 0) earliest(now + kExitTick);
    if (!ending.status && handover.active()) earliest(now + kStopCheck);

    struct pollfd fds[3] = {
        {pipes[0].get(), POLLIN, 0}, {pipes[1].get(), POLLIN, 0}, {ending.status ? -1 : child.exit_fd(), POLLIN, 0}};
    int timeout_ms = -1;
    if (wake_at) {
      auto ms = std::chrono::ceil<std::chrono::milliseconds>(*wake_at - now).count();
      timeout_ms = static_cast<int>(std::clamp<int64_t>(ms, 0, INT_MAX));
    }
    if (::poll(fds, 3, timeout_ms) < 0 && errno != EINTR) {
      ending.failed = platform::Error::FromErrno(errno, "poll");
      return ending;
    }
    for (size_t stream = 0; stream < 2; ++stream) {
      if (fds[stream].revents != 0) ReadAvailable(pipes[stream], stream, tails[stream], relay);
    }
  }
}

// The result line's text and style for how the command ended.
void PrintOutcome(console::Console& console, const ApprovedCommand& command, const Ending& ending) {
  const console::Styler& style = console.style();
  std::string head = "  " + style.Paint("result:", {console::kDim}) + " ";
  if (ending.timed_out) {
    console.PrintAndLog(head + style.Paint("did not finish within " + checks::LimitText(command.limit) +
                                               ": ended it and everything it started",
                                           {console::kYellow}));
  } else if (ending.stopped_by != 0) {
    std::string by = ending.stopped_by == SIGTSTP ? "Ctrl-Z" : probing::SignalText(ending.stopped_by);
    console.PrintAndLog(head +
                        style.Paint("stopped by " + by + ": ended it and everything it started", {console::kYellow}));
  } else if (ending.failed) {
    console.PrintAndLog(head +
                        style.Paint("lost track of it (" + ending.failed->text() + "); ended it", {console::kYellow}));
  } else if (ending.status->success()) {
    console.PrintAndLog(head + style.Paint("exit status 0", {console::kGreen}));
  } else if (ending.status->exited()) {
    console.PrintAndLog(head +
                        style.Paint("failed with exit status " + std::to_string(ending.status->code), {console::kRed}));
  } else {
    console.PrintAndLog(head + style.Paint("ended by " + probing::SignalText(ending.status->signal), {console::kRed}));
  }
}

}  // namespace

platform::Error TimedOutError(std::chrono::milliseconds limit) {
  return platform::Error("timeout after " + checks::LimitText(limit), kTimedOutCode);
}

platform::Result<ApprovedRun> RunApprovedCommand(const ApprovedCommand& command, console::Console* console,
                                                 const SecretMasks* masks, const platform::cancel::Context& stop) {
  if (console != nullptr) {
    console->PrintAndLog("  " + console->style().Paint("running:", {console::kDim}) + " " +
                         platform::text::MakeVisible(ForPersonCommand(masks, command.shown)));
  }
  platform::process::SpawnOptions spawn;
  spawn.program = command.program;
  spawn.args = command.args;
  spawn.new_process_group = true;  // so that it ends with everything it started
  spawn.stdin_mode = command.reads_terminal ? platform::process::Stdio::kInherit : platform::process::Stdio::kNull;
  spawn.stdout_mode = platform::process::Stdio::kPipe;
  spawn.stderr_mode = platform::process::Stdio::kPipe;
  auto child = Child::Spawn(spawn);
  if (!child.ok()) {
    std::string cause = child.error().Root().message();
    if (console != nullptr) {
      console->PrintAndLog("  " + console->style().Paint("result:", {console::kDim}) + " " +
                           console->style().Paint("could not start " + platform::text::MakeVisible(command.program) +
                                                      ": " + platform::text::MakeVisible(cause),
                                                  {console::kYellow}));
    }
    return platform::Error("io: " + cause);
  }
  // The person interrupting the doctor ends the command at once; the doctor
  // itself ends right after.
  platform::cancel::Registration on_stop = stop.OnDone([&child] { (void)child->SignalGroup(SIGKILL); });

  std::array<Tail, 2> tails = {Tail(command.tail, CutMargin(masks), command.kind),
                               Tail(command.tail, CutMargin(masks), command.kind)};
  std::optional<OutputRelay> relay;
  if (console != nullptr) relay.emplace(*console, masks, command.kind);
  Ending ending;
  {
    probing::TerminalHandover handover(command.reads_terminal ? child->pid() : 0);
    ending = Watch(*child, command, tails, relay ? &*relay : nullptr, handover);
    // Nothing of it may read on.
    if (ending.timed_out || ending.stopped_by != 0 || ending.failed) (void)child->SignalGroup(SIGKILL);
    if (ending.failed) (void)child->Wait();
  }  // the terminal is the doctor's again
  on_stop.Reset();
  if (relay) relay->Finish();
  if (console != nullptr) PrintOutcome(*console, command, ending);

  if (ending.timed_out) return TimedOutError(command.limit);
  if (ending.failed) return platform::Error("io: " + ending.failed->text());
  ApprovedRun run;
  // Stopped and then ended by the doctor: how it exited says nothing of the command's work.
  if (ending.status->exited() && ending.stopped_by == 0) run.exit_code = ending.status->code;
  run.stdout_tail = tails[0].Text(masks);
  run.stderr_tail = tails[1].Text(masks);
  return run;
}

}  // namespace lumora_doctor::repair::tools
