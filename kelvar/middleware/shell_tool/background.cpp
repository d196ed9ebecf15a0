#include "kelvar/middleware/shell_tool/background.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "kelvar/middleware/shell_tool/output_text.h"
#include "kelvar/middleware/shell_tool/shell_start.h"
#include "platform/json/json.h"
#include "platform/process/child.h"
#include "platform/process/child_registry.h"
#include "platform/text/ids.h"
#include "platform/text/utf8.h"

namespace kelvar::middleware::shell_tool {
namespace {

namespace process = platform::process;
using ChildPtr = std::shared_ptr<process::Child>;
using nlohmann::ordered_json;

// Runs `fn` on a thread of its own that nobody joins; false when no thread
// can be started.
bool StartDetached(std::function<void()> fn) {
  try {
    std::thread(std::move(fn)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

// A session's process group as the program's child registry sees it: there
// until the session is done (its shell reaped and its group empty, or
// killed).
class SessionGroup final : public process::ChildRegistry::Member {
 public:
  explicit SessionGroup(SessionPtr session) : session_(std::move(session)) {}
  void Signal(int sig) override {
    if (!session_->IsDone()) (void)session_->SignalGroup(sig);
  }
  bool Alive() const override { return !session_->IsDone() && session_->GroupAlive(); }

 private:
  const SessionPtr session_;
};

using RegistrationPtr = std::shared_ptr<process::ChildRegistry::Registration>;

// Copies one output stream of the shell into the session until it ends.
void CopyOutput(const SessionPtr& session, const process::UniqueFd& fd) {
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    session->AppendOutput(std::string_view(buf, static_cast<size_t>(n)));
  }
}

// How often a watcher looks whether anything is left in the group of a
// shell that has exited: nobody is told when a process group empties.
constexpr std::chrono::milliseconds kGroupCheckFirst{10};
constexpr std::chrono::milliseconds kGroupCheckMost{500};

// Waits for the shell and then for whatever it left running in its process
// group, killing the group when `timeout` (if any) passes first, and marks
// the session done once the copiers have taken in what was written
// (bounded: a descendant outside the group that keeps the pipes open does
// not hold the session "running"), so a read after "done" sees all of the
// output.
void WatchSession(const SessionPtr& session, const ChildPtr& child, std::chrono::nanoseconds timeout) {
  using Clock = std::chrono::steady_clock;
  const bool limited = timeout > std::chrono::nanoseconds::zero();
  // The time-out is capped (kMaxTimeout), so this cannot overflow.
  const Clock::time_point deadline =
      limited ? Clock::now() + std::chrono::duration_cast<Clock::duration>(timeout) : Clock::time_point::max();
  bool timed_out = false;
  auto time_out = [&] {
    timed_out = true;
    if (session->KillGroup().ok()) {
      session->AppendOutput("\n[Command timed out after " + FormatDuration(timeout) + "]\n");
    }
  };
  if (limited) {
    auto exited = child->WaitFor(timeout);
    if (exited.ok() && !exited->has_value()) time_out();
  }
  auto status = child->Wait();
  // A command the shell left running in the background keeps the session
  // running: it is still the model's to read, kill or leave to the exit.
  // The group is asked after by its id alone: should the group empty and
  // its id go to a new group between two checks, that one keeps the session
  // running (and a time-out then signals it).
  for (auto pause = kGroupCheckFirst; session->GroupAlive(); pause = std::min(pause * 2, kGroupCheckMost)) {
    if (session->IsDone()) break;  // killed; the kill ended the group
    const Clock::time_point now = Clock::now();
    if (limited && !timed_out && now >= deadline) {
      time_out();
      pause = kGroupCheckFirst / 2;  // the group goes at once now
      continue;
    }
    Clock::duration wait = pause;
    if (limited && !timed_out) wait = std::min(wait, deadline - now);
    std::this_thread::sleep_for(wait);
  }
  session->WaitCopiers(kOutputDrainDelay);
  session->MarkDone(status.ok() && status->exited() && !timed_out ? status->code : -1);
}

// Starts the copiers and the waiter, which keeps the session in the
// program's child registry until it is done; false when a thread could not
// be started (the process is then killed and reaped).
bool StartSessionThreads(const SessionPtr& session, const ChildPtr& child, process::UniqueFd out, process::UniqueFd err,
                         std::chrono::nanoseconds timeout, const RegistrationPtr& registration) {
  auto copier = [session](process::UniqueFd fd) {
    return [session, fd = std::make_shared<process::UniqueFd>(std::move(fd))] {
      CopyOutput(session, *fd);
      session->CopierDone();
    };
  };
  session->SetCopiers(2);
  bool copying = StartDetached(copier(std::move(out))) && StartDetached(copier(std::move(err)));
  auto watch = [session, child, timeout, registration = RegistrationPtr(registration)]() mutable {
    WatchSession(session, child, timeout);
    registration.reset();  // done: nothing of it is left for the exit to end
  };
  if (copying && StartDetached(std::move(watch))) return true;
  (void)session->KillGroup();
  (void)child->Wait();
  session->MarkDone(-1);
  return false;
}

platform::Result<process::Child> SpawnBackground(const Config& cfg, const std::string& command,
                                                 const std::string& cwd) {
  auto candidates = ResolveShellCandidates(cfg);
  if (!candidates.ok()) return candidates.error();
  return StartWithCandidates<process::Child>(*candidates, [&](const ShellSpec& shell) {
    auto options = ShellCommand<process::SpawnOptions>(shell, command, cwd);
    options.stdin_mode = process::Stdio::kPipe;
    options.stdout_mode = process::Stdio::kPipe;
    options.stderr_mode = process::Stdio::kPipe;
    return process::Child::Spawn(options);
  });
}

// {"sessionId", "status", "exitCode", "output", "note"} with empty members
// left out.
std::string StatusJson(const std::string& session_id, const std::string& status, int exit_code,
                       std::string_view output = "", const std::string& note = "") {
  ordered_json answer = ordered_json::object();
  if (!session_id.empty()) answer["sessionId"] = session_id;
  if (!status.empty()) answer["status"] = status;
  if (exit_code != 0) answer["exitCode"] = exit_code;
  if (!output.empty()) answer["output"] = std::string(output);
  if (!note.empty()) answer["note"] = note;
  return platform::json::Write(answer);
}

// What a read answer says when output is left in the buffer.
std::string MoreOutputNote(size_t remaining) {
  return std::to_string(remaining) + " more bytes of output are waiting; read again for them";
}

// The session named by `session_id`, or the error text in `result`.
SessionPtr Lookup(const SessionTable& table, const std::string& session_id, core::ToolResult& result) {
  std::string id(platform::text::TrimSpace(session_id));
  if (id.empty()) {
    result.error = "shell_exec: sessionId is required";
    return nullptr;
  }
  auto session = table.Get(id);
  if (!session.ok()) {
    result.error = "shell_exec: session not found: " + id;
    return nullptr;
  }
  return *session;
}

}  // namespace

void RunBackground(const Config& cfg, SessionTable& table, const std::string& command, const std::string& cwd,
                   std::chrono::nanoseconds timeout, core::ToolResult& result) {
  // Held until the session is in the registry: an exit that begins
  // meanwhile waits for it, and then ends it with the others.
  std::optional<process::ChildRegistry::Start> start = process::ChildRegistry::Program().BeginStart();
  if (!start) {
    result.error = std::string(kShuttingDown);
    return;
  }
  auto spawned = SpawnBackground(cfg, command, cwd);
  if (!spawned.ok()) {
    result.error = "shell_exec: failed to start command: " + spawned.error().text();
    return;
  }
  process::UniqueFd out = std::move(spawned->stdout_pipe());
  process::UniqueFd err = std::move(spawned->stderr_pipe());
  process::UniqueFd in = std::move(spawned->stdin_pipe());
  auto child = std::make_shared<process::Child>(std::move(*spawned));
  auto session = std::make_shared<ShellSession>(platform::text::MakeUuidV4(), command, cfg.max_session_output_bytes,
                                                cfg.output_secrets);
  session->SetProcess(child, std::move(in));
  auto registration =
      std::make_shared<process::ChildRegistry::Registration>(start->Add(std::make_shared<SessionGroup>(session)));
  table.Add(session);
  if (!StartSessionThreads(session, child, std::move(out), std::move(err), timeout, registration)) {
    table.Remove(session->id());
    result.error = "shell_exec: failed to start command: no thread for the session";
    return;
  }
  result.result = StatusJson(session->id(), std::string(kStatusRunning), 0);
  result.metadata = {{"cwd", cwd}, {"session_id", session->id()}};
}

void ListSessions(const SessionTable& table, core::ToolResult& result) {
  ordered_json answer = ordered_json::object();
  std::vector<SessionInfo> infos = table.List();
  if (!infos.empty()) {
    ordered_json list = ordered_json::array();
    for (const SessionInfo& info : infos) {
      ordered_json entry = {{"id", info.id},
                            {"command", info.command},
                            {"status", info.status},
                            {"pid", info.pid},
                            {"started_at", info.started_at}};
      if (info.exit_code != 0) entry["exit_code"] = info.exit_code;
      list.push_back(std::move(entry));
    }
    answer["sessions"] = std::move(list);
  }
  result.result = platform::json::Write(answer);
}

void PollSession(const SessionTable& table, const std::string& session_id, core::ToolResult& result) {
  SessionPtr session = Lookup(table, session_id, result);
  if (session) result.result = StatusJson(session_id, session->Status(), session->ExitCode());
}

void ReadSession(const SessionTable& table, const std::string& session_id, core::ToolResult& result,
                 const RefitOffer& offer) {
  SessionPtr session = Lookup(table, session_id, result);
  if (!session) return;
  // The state comes with the output, taken under one lock: "done" then
  // promises that the output is all in, and the note counts what is left
  // at that moment.
  auto answer = [session_id](std::string_view output, size_t remaining, bool done, int code) {
    return StatusJson(session_id, std::string(done ? kStatusDone : kStatusRunning), code, output,
                      remaining == 0 ? "" : MoreOutputNote(remaining));
  };
  // JSON escaping never shrinks text, so no more than the answer's size in
  // bytes can fit.
  auto fits_in = [answer](size_t limit) {
    return [answer, limit](const ShellSession::Draft& draft) {
      return answer(draft.text, draft.remaining, draft.done, draft.exit_code).size() <= limit;
    };
  };
  ShellSession::OutputPart part = session->Read(kMaxReadAnswerBytes, fits_in(kMaxReadAnswerBytes));
  result.result = answer(part.text, part.remaining, part.done, part.exit_code);
  // Offered even when nothing was taken: should an earlier read of the step
  // give output back, this answer must take it, or say that it waits.
  if (!offer) return;
  offer(result.result, [session, taken = std::move(part), answer, fits_in](size_t max_bytes) {
    const size_t limit = std::min(max_bytes, kMaxReadAnswerBytes);
    ShellSession::OutputPart again = session->Reread(taken, limit, fits_in(limit));
    return answer(again.text, again.remaining, again.done, again.exit_code);
  });
}

void WriteSession(const platform::cancel::Context& ctx, const SessionTable& table, const std::string& session_id,
                  const std::string& data, core::ToolResult& result, std::chrono::nanoseconds deadline) {
  SessionPtr session = Lookup(table, session_id, result);
  if (!session) return;
  ShellSession::WriteOutcome wrote = session->Write(ctx, data, deadline);
  if (!wrote.status.ok()) {
    const platform::Error& cause = wrote.status.error();
    result.error = "shell_exec: failed to write to session: " + cause.text();
    // The model must know what of its input the process got.
    if (wrote.written > 0 || cause.Is(platform::kDeadlineExceeded) || cause.Is(platform::kCanceled)) {
      result.error += " (" + std::to_string(wrote.written) + " of " + std::to_string(data.size()) + " bytes written)";
    }
    return;
  }
  result.result = StatusJson(session_id, session->Status(), session->ExitCode());
}

void KillSession(SessionTable& table, const std::string& session_id, core::ToolResult& result) {
  SessionPtr session = Lookup(table, session_id, result);
  if (!session) return;
  SessionInfo info = session->Info();
  if (info.status == kStatusDone) {
    result.error = "shell_exec: process already exited with code " + std::to_string(info.exit_code);
    return;
  }
  (void)session->KillGroup();
  session->MarkDone(-1);
  table.Remove(session->id());
  result.result = StatusJson(session_id, std::string(kStatusDone), -1);
}

}  // namespace kelvar::middleware::shell_tool
