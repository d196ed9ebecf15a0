#include "lumora-doctor/src/repair/tools/tool_set.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <optional>

#include <nlohmann/json.hpp>

#include "lumora-doctor/src/host/environment.h"
#include "lumora-doctor/src/host/product_home.h"
#include "lumora-doctor/src/lookup/exec_lookup.h"
#include "lumora-doctor/src/probing/output_cut.h"
#include "lumora-doctor/src/repair/tools/approval.h"
#include "lumora-doctor/src/repair/tools/approved_command.h"
#include "lumora-doctor/src/repair/tools/args.h"
#include "lumora-doctor/src/repair/tools/command_files.h"
#include "lumora-doctor/src/repair/tools/command_masks.h"
#include "lumora-doctor/src/repair/tools/credential_files.h"
#include "lumora-doctor/src/repair/tools/model_path.h"
#include "lumora-doctor/src/repair/tools/probe_policy.h"
#include "lumora-doctor/src/repair/tools/read_target.h"
#include "lumora-doctor/src/repair/tools/shell_words.h"
#include "platform/cancel/context.h"
#include "platform/fs/files.h"
#include "platform/http/client.h"
#include "platform/process/run.h"
#include "platform/text/join.h"
#include "platform/text/utf8.h"
#include "platform/text/visible_text.h"

namespace lumora_doctor::repair::tools {
namespace {

using nlohmann::json;  // a map: members come out in ascending name order
using Body = std::function<platform::Result<json>(const DecodedArgs&)>;
// What a call is about to do, for its step line ("reading ~/.bashrc").
using StepText = std::function<std::string(const DecodedArgs&)>;

constexpr uint64_t kDefaultMaxBytes = 16384;
constexpr size_t kSpawnTail = 2000;
constexpr size_t kInstallTail = 4000;
constexpr size_t kBodyPreviewChars = 500;

// Shows a step on the tool line while it lives.
class ShownStep {
 public:
  ShownStep(ToolLine* line, std::string_view text) : line_(line) {
    if (line_ != nullptr) line_->Begin(text);
  }
  ~ShownStep() {
    if (line_ != nullptr) line_->End();
  }
  ShownStep(const ShownStep&) = delete;
  ShownStep& operator=(const ShownStep&) = delete;

 private:
  ToolLine* line_;
};

class RepairTool : public llm::Tool {
 public:
  RepairTool(llm::ToolSpec spec, std::string record, std::vector<Field> fields, Body body, StepText step,
             ToolLine* line)
      : spec_(std::move(spec)),
        record_(std::move(record)),
        fields_(std::move(fields)),
        body_(std::move(body)),
        step_(std::move(step)),
        line_(line) {}

  std::string name() const override { return spec_.name; }
  llm::ToolSpec Definition(std::string_view) const override { return spec_; }

  platform::Result<std::string> Call(std::string_view arguments) override {
    auto args = DecodeArgs(arguments, record_, fields_);
    if (!args.ok()) return args.error();
    ShownStep step(line_, line_ != nullptr ? step_(*args) : std::string());
    auto result = body_(*args);
    if (!result.ok()) return result.error();
    return result->dump(-1, ' ', false, json::error_handler_t::replace);
  }

 private:
  llm::ToolSpec spec_;
  std::string record_;
  std::vector<Field> fields_;
  Body body_;
  StepText step_;
  ToolLine* line_;
};

std::string Named(const ToolContext& context, std::string_view text) { return NamedInStep(context.masks, text); }

platform::Error Io(const std::string& text) { return platform::Error("io: " + text); }

// The last `n` bytes of a stream whose start and end Run kept, masked before
// the cut (the marker when more came before them).
std::string StreamTail(const SecretMasks* masks, const std::string& head, const std::string& tail, uint64_t total,
                       size_t n) {
  std::string kept = head + tail;
  if (total > kept.size()) return MaskedTail(masks, tail, true, n);  // bytes between the two were dropped
  return MaskedTail(masks, kept, false, n);
}

json ExitCode(const platform::process::RunResult& run) {
  return run.status.exited() ? json(run.status.code) : json(nullptr);
}

// Runs `options` and answers {exit_code, stderr_tail, stdout_tail}.
platform::Result<json> RunForTails(platform::process::RunOptions options, std::chrono::milliseconds limit, size_t tail,
                                   const platform::cancel::Context& stop, const SecretMasks* masks) {
  options.timeout = limit;
  options.stdout_limit = tail + 1;
  options.stderr_limit = tail + 1;
  // Room to start the kept tail on a character boundary and to mask a
  // secret the cut falls in.
  options.stdout_tail_limit = tail + 4 + CutMargin(masks);
  options.stderr_tail_limit = tail + 4 + CutMargin(masks);
  options.kill_in_cancel_callback = true;  // an interrupted doctor leaves no probe behind
  auto run = platform::process::Run(stop, options);
  if (!run.ok()) return Io(run.error().Root().message());
  if (run->timed_out) return TimedOutError(limit);
  json out;
  out["exit_code"] = ExitCode(*run);
  out["stdout_tail"] = StreamTail(masks, run->stdout_text, run->stdout_tail, run->stdout_bytes, tail);
  out["stderr_tail"] = StreamTail(masks, run->stderr_text, run->stderr_tail, run->stderr_bytes, tail);
  return out;
}

// Asks the user about `detail`, masked, with a note when masking hid part of
// it and `notes` after it; a skip or quit becomes the call's failure (quit
// also tells the loop).
platform::Status Approve(const ToolContext& context, std::string kind, const std::string& detail,
                         const std::string& reason, bool non_standard, std::vector<std::string> notes = {}) {
  ActionRequest request{
      std::move(kind), ForPersonCommand(context.masks, detail), ForPerson(context.masks, reason), non_standard, {}};
  if (request.detail != detail) {
    // Only a known secret reads "(redacted)"; the pattern masks read "<redacted>".
    const std::string_view mask = redaction::kKnownSecretMask;
    bool token = request.detail.find(mask) != std::string::npos && detail.find(mask) == std::string::npos;
    request.notes.push_back(token ? "contains your stored token (shown masked)" : "contains a secret (shown masked)");
  }
  for (std::string& note : notes) request.notes.push_back(std::move(note));
  // The question owns the screen from here.
  if (context.line != nullptr) context.line->End();
  auto decision = AskApproval(request, *context.in, *context.out, context.style, context.before_question);
  if (!decision.ok()) return decision.error();
  if (*decision == ApprovalDecision::kSkipped) return platform::Error("user skipped", kUserSkippedCode);
  if (*decision == ApprovalDecision::kQuit) {
    context.state->RequestQuit();
    return platform::Error("user quit", kUserQuitCode);
  }
  return platform::OkStatus();
}

// `files` as the command wrote them, masked (the block makes them visible),
// joined by ", ".
std::string NamedFiles(const ToolContext& context, const std::vector<std::string>& files) {
  std::vector<std::string> named;
  for (const std::string& file : files) named.push_back(ForPerson(context.masks, file));
  return platform::text::Join(named, ", ");
}

// The note of a command that names credential files, empty when it names
// none. Masking is promised for what the doctor could read of them.
std::vector<std::string> CredentialFilesNote(const ToolContext& context, const CommandFiles& files,
                                             const std::vector<std::string>& unread) {
  if (files.credential_files.empty()) return {};
  std::vector<std::string> written;
  for (const CredentialFile& file : files.credential_files) written.push_back(file.written);
  const bool one = written.size() == 1;
  std::string note = std::string("names ") + (one ? "a credential file" : "credential files") +
                     ", which can hold keys, tokens and passwords: " + NamedFiles(context, written);
  if (unread.empty()) return {note + "; its output is masked"};
  const bool all = unread.size() == written.size();
  const std::string holds = unread.size() == 1 ? "it holds" : "they hold";
  if (all) {
    return {note + "; the doctor cannot read " + (one ? "it" : "them") + ", so the output may show what " + holds};
  }
  return {note + "; its output is masked, but the doctor cannot read " + NamedFiles(context, unread) +
          ", so the output may show what " + holds};
}

// Runs an approved command in the person's sight, its output masked by
// `masks`, and answers {exit_code, stderr_tail, stdout_tail}.
platform::Result<json> RunApproved(const ToolContext& context, const ApprovedCommand& command,
                                   const SecretMasks* masks) {
  auto run = RunApprovedCommand(command, context.console, masks, context.stop);
  if (!run.ok()) return run.error();
  json out;
  out["exit_code"] = run->exit_code ? json(*run->exit_code) : json(nullptr);
  out["stdout_tail"] = std::move(run->stdout_tail);
  out["stderr_tail"] = std::move(run->stderr_tail);
  return out;
}

// check_spawn's words: the program (home expanded) and its arguments. What
// runs, what the probe policy judges and what the person is shown is the
// expanded program path alike.
std::vector<std::string> SpawnWords(const DecodedArgs& args) {
  std::vector<std::string> words = {ExpandHome(args.String("command"))};
  for (std::string& arg : args.StringList("args")) words.push_back(std::move(arg));
  return words;
}

platform::Result<json> CheckSpawn(const ToolContext& context, const DecodedArgs& args) {
  const std::vector<std::string> words = SpawnWords(args);
  const std::string& command = words.front();
  const std::vector<std::string> argv(words.begin() + 1, words.end());
  PLATFORM_RETURN_IF_ERROR(CheckProbeCommand(command, argv));
  platform::process::RunOptions options;
  options.program = lookup::LookupWithExtraDirs(command, lookup::ExtraBinDirs()).value_or(command);
  options.args = argv;
  options.stop_action = platform::process::StopAction::kKill;  // the whole group, grandchildren too
  const std::string line = ShellQuoted(words);                 // as a shell would need it written
  if (IsPlainProbe(command, argv)) {
    auto run = RunForTails(std::move(options), context.limits.spawn, kSpawnTail, context.stop, context.masks);
    // No result line was shown for it: the failure says which probe it was.
    if (!run.ok() && run.error().Is(kTimedOutCode))
      return platform::Wrap("probe " + line, run.error(), kProbeTimedOutCode);
    return run;
  }
  // A probe changes nothing the re-check could see: it is not counted.
  const CommandFiles files = CredentialFilesNamed(words);
  const CommandMasks masks = MasksForCommand(files, context.masks);
  PLATFORM_RETURN_IF_ERROR(Approve(context, "check_spawn", line, "a probe that is not a plain version or help request",
                                   true, CredentialFilesNote(context, files, masks.unread)));
  return RunApproved(
      context, {options.program, options.args, line, false, context.limits.spawn, kSpawnTail, masks.kind}, masks.get());
}

// The system's error text of a failed read of `read_path`, without the
// operation and the path the platform puts before it.
std::string ReadCause(const platform::Error& error, const std::string& read_path) {
  std::string text = error.text();
  const std::string prefix = read_path + ": ";
  const size_t at = text.find(prefix);
  return at == std::string::npos ? text : text.substr(at + prefix.size());
}

// What read_file answers the model, instead of ending the round, when the
// path it asked for leads to no file it can read: the model's own slip (a
// file the report calls "not present", a folder, a typo) that it can put
// right in the same round. nullopt for a failure of the machine itself (a
// read error of the disk, no descriptors left), which still ends the round.
std::optional<std::string> AnsweredReadFailure(const platform::Error& error, const std::string& read_path) {
  if (error.Is(platform::kNotFound)) return "not found";  // ENOENT, ENOTDIR
  static const std::string kAnswered[] = {"errno:" + std::to_string(EISDIR), "errno:" + std::to_string(ELOOP),
                                          "errno:" + std::to_string(ENAMETOOLONG), "errno:" + std::to_string(ENXIO)};
  bool answered = error.Is(platform::kPermission) || error.Is(platform::kInvalidArgument);  // a FIFO, a device
  for (const std::string& code : kAnswered) answered = answered || error.Is(code);
  if (!answered) return std::nullopt;
  return ReadCause(error, read_path);
}

// {error, path}: a read the model is told about and may follow up on.
json ReadAnswer(const std::string& path, std::string error) {
  json out;
  out["error"] = std::move(error);
  out["path"] = path;
  return out;
}

// {content, path, size, truncated} of at most min(max_bytes, kMaxReadBytes)
// bytes of the file, masked before they are cut (with the rules of its
// format).
platform::Result<json> ReadHead(const ReadTarget& target, const std::string& path, uint64_t max_bytes,
                                const SecretMasks* masks) {
  const size_t max = static_cast<size_t>(std::min<uint64_t>(max_bytes, kMaxReadBytes));
  auto head = platform::fs::ReadFileHead(target.read_path(), max + CutMargin(masks));
  if (!head.ok()) {
    if (auto answer = AnsweredReadFailure(head.error(), target.read_path())) return ReadAnswer(path, *answer);
    return Io(ReadCause(head.error(), target.read_path()));
  }
  json out;
  out["path"] = path;
  out["size"] = head->size;
  out["truncated"] = head->cut || head->data.size() > max;
  out["content"] = MaskedHead(masks, head->data, head->cut, max, FileKindOf(path, target.resolved()));
  return out;
}

platform::Result<json> ReadFile(const ToolContext& context, const DecodedArgs& args) {
  const std::string path = args.String("path");
  // Every check below is made on the file the expanded path opens.
  const std::string expanded = ExpandHome(path);
  auto target = ReadTarget::Open(expanded);
  if (!target.ok()) {
    if (auto answer = AnsweredReadFailure(target.error(), expanded)) return ReadAnswer(path, *answer);
    return Io(target.error().text());
  }
  std::string shown = path;
  if (!target->resolved().empty() && target->resolved() != path) shown += " \xe2\x86\x92 " + target->resolved();
  std::optional<std::string> reason;
  if (target->describes_process()) {
    reason = "a file of a running process, which can hold its environment, command line and secrets";
  } else if (NamesCredentialFile(expanded, target->resolved(), ResolvedAuthPath())) {
    reason = "a credential file, which can hold keys, tokens and passwords";
  }
  if (reason) {
    platform::Status asked = Approve(context, "read_file", shown, *reason, true);
    if (!asked.ok() && asked.error().Is(kUserSkippedCode)) {
      // The model is told, so that it goes on without the file and the
      // reply's other calls still run; later rounds are told too.
      context.state->AddDeclinedRead(path);
      if (context.console != nullptr) {
        context.console->Log("  declined: " + Named(context, path) + " was not shared with the model");
      }
      return ReadAnswer(path, kDeclinedReadAnswer);
    }
    PLATFORM_RETURN_IF_ERROR(asked);
  }
  return ReadHead(*target, path, args.Unsigned("max_bytes", kDefaultMaxBytes), context.masks);
}

platform::Result<json> RunInstallCmd(const ToolContext& context, const DecodedArgs& args) {
  std::string line = args.String("command_line");
  if (auto label = HardBlockLabel(line))
    return platform::Error("command blocked: hard-blocked pattern (" + *label + ")", kCommandBlockedCode);
  // A command that shows a credential file needs the "y" a read of it needs.
  const CommandFiles files = CredentialFilesNamed(CommandWords(line));
  const CommandMasks masks = MasksForCommand(files, context.masks);
  PLATFORM_RETURN_IF_ERROR(Approve(context, "run_install_cmd", line, args.String("reason"),
                                   IsNonStandard(line) || !files.credential_files.empty(),
                                   CredentialFilesNote(context, files, masks.unread)));
  context.state->AddSideEffect();  // counted before it runs, whatever its fate
  std::optional<std::string> shell = args.OptionalText("shell");
  // An installer may ask the person: it gets the terminal while it runs.
  ApprovedCommand command{"", {}, line, true, context.limits.install, kInstallTail, masks.kind};
  if (shell == "sh") {
    command.program = "sh";
    command.args = {"-c", line};
  } else if (shell == "cmd") {
    command.program = "cmd.exe";
    command.args = {"/C", line};
  } else if (shell == "powershell") {
    command.program = "powershell.exe";
    command.args = {"-NoProfile", "-Command", line};
  } else {
    command.program = "bash";
    command.args = {"-lc", line};
  }
  return RunApproved(context, command, masks.get());
}

// The body as text by the character set its content type names: Latin-1
// byte for byte, anything else (and none) as UTF-8 with invalid sequences
// replaced.
std::string DecodeBody(const std::string& content_type, const std::string& body) {
  std::string type = platform::text::AsciiLower(content_type);
  size_t at = type.find("charset=");
  std::string charset = at == std::string::npos ? "" : type.substr(at + 8);
  charset = charset.substr(0, charset.find(';'));
  charset = std::string(platform::text::TrimChars(platform::text::TrimSpace(charset), "\"'"));
  if (charset == "iso-8859-1" || charset == "latin1" || charset == "iso8859-1" || charset == "l1") {
    std::string out;
    for (unsigned char c : body) platform::text::AppendRune(&out, c);
    return out;
  }
  return platform::text::ToValidUtf8(body);
}

platform::Result<json> CheckHttpGet(const ToolContext& context, const DecodedArgs& args) {
  const std::string url = args.String("url");
  // The fetch runs unasked, and the host it reaches sees the whole URL
  // where no mask of the doctor's applies.
  if (context.masks != nullptr && context.masks->HoldsSecretPiece(url)) {
    PLATFORM_RETURN_IF_ERROR(Approve(context, "check_http_get", url,
                                     "the address holds your stored token or a piece of it, which the host it "
                                     "reaches would see",
                                     true));
  }
  platform::http::ClientOptions client_options;
  client_options.timeout = context.limits.http;
  platform::http::Client client(client_options);
  platform::http::Request request;
  request.url = url;
  auto stream = client.Open(platform::cancel::Background(), request);
  if (!stream.ok()) return platform::Error("http: " + stream.error().text());
  int status = (*stream)->head().status;
  // Enough bytes for the preview's characters and to mask a secret its cut
  // falls in; a body that breaks off reads as empty text.
  const size_t limit = kBodyPreviewChars * 4 + CutMargin(context.masks);
  auto body = (*stream)->ReadAll(limit);
  std::string text = body.ok() ? DecodeBody((*stream)->head().headers.Get("Content-Type"), *body) : std::string();
  text = MaskedHead(context.masks, text, body.ok() && body->size() == limit, text.size());
  json out;
  out["status"] = status;
  out["ok"] = status >= 200 && status <= 299;
  out["body_preview"] = std::string(platform::text::TruncateRunes(text, kBodyPreviewChars));
  return out;
}

}  // namespace

std::vector<std::string> SplitPathKeepingEmpty(const std::string& path) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (true) {
    size_t colon = path.find(':', start);
    pieces.push_back(path.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    if (colon == std::string::npos) return pieces;
    start = colon + 1;
  }
}

std::vector<std::unique_ptr<llm::Tool>> MakeRepairTools(const ToolContext& context) {
  std::vector<std::unique_ptr<llm::Tool>> tools;
  auto add = [&](llm::ToolSpec spec, std::string record, std::vector<Field> fields, Body body, StepText step) {
    tools.push_back(std::make_unique<RepairTool>(std::move(spec), std::move(record), std::move(fields), std::move(body),
                                                 std::move(step), context.line));
  };
  auto step = [context](const char* verb, const char* field) -> StepText {
    return [context, verb, field](const DecodedArgs& args) {
      return std::string(verb) + " " + Named(context, args.String(field));
    };
  };
  add(
      {"check_binary",
       "Look up an executable on PATH (and common per-user bin dirs). Returns the resolved path or a not-found "
       "indicator. No side effects.",
       R"({"type":"object","properties":{"name":{"type":"string","description":"binary name, e.g. 'codex'"}},)"
       R"("required":["name"]})"},
      "CheckBinaryArgs", {{"name", FieldType::kString, true}},
      [](const DecodedArgs& args) -> platform::Result<json> {
        std::string name = args.String("name");
        std::optional<std::string> path = lookup::LookupWithExtraDirs(ExpandHome(name), lookup::ExtraBinDirs());
        json out;
        out["name"] = name;
        out["found"] = path.has_value();
        out["path"] = path ? json(platform::text::ToValidUtf8(*path)) : json(nullptr);
        return out;
      },
      step("looking for", "name"));
  add(
      {"check_spawn",
       "Spawn a short-running probe command (e.g. `codex --version`) and return its exit code, stdout tail, stderr "
       "tail. Must NOT be used for anything that modifies the system \xe2\x80\x94 use `run_install_cmd` for that.",
       R"({"type":"object","properties":{"command":{"type":"string"},"args":{"type":"array","items":{"type":"string"}}},)"
       R"("required":["command"]})"},
      "CheckSpawnArgs", {{"command", FieldType::kString, true}, {"args", FieldType::kStringList, false}},
      [context](const DecodedArgs& args) { return CheckSpawn(context, args); },
      [context](const DecodedArgs& args) { return "running " + Named(context, ShellQuoted(SpawnWords(args))); });
  add(
      {"check_http_get",
       "GET a URL and return the status code and first 500 bytes of the body. Use this to verify network/proxy paths.",
       R"({"type":"object","properties":{"url":{"type":"string"}},"required":["url"]})"},
      "CheckHttpGetArgs", {{"url", FieldType::kString, true}},
      [context](const DecodedArgs& args) { return CheckHttpGet(context, args); }, step("fetching", "url"));
  add(
      {"get_path_env", "Return the PATH environment variable split into entries.",
       R"({"type":"object","properties":{}})"},
      "NoArgs", {},
      [](const DecodedArgs&) -> platform::Result<json> {
        std::vector<std::string> entries = SplitPathKeepingEmpty(host::ReadEnvText("PATH").value_or(""));
        json out;
        out["count"] = entries.size();
        out["entries"] = entries;
        return out;
      },
      [](const DecodedArgs&) { return std::string("looking at PATH"); });
  add(
      {"read_file",
       "Read up to max_bytes of a text file, useful for inspecting shell rc files, config, or tool manifests. No side "
       "effects.",
       R"({"type":"object","properties":{"path":{"type":"string"},"max_bytes":{"type":"integer"}},"required":["path"]})"},
      "ReadFileArgs", {{"path", FieldType::kString, true}, {"max_bytes", FieldType::kUnsigned, false}},
      [context](const DecodedArgs& args) { return ReadFile(context, args); }, step("reading", "path"));
  add(
      {"run_install_cmd",
       "Run a shell command with side effects (installing a tool, fetching a script, etc.). The user is shown the "
       "command + reason and must approve before execution. Whitelisted package managers (scoop/brew/npm/bun/curl/"
       "etc.) get a single-keypress approval; anything else requires explicit `y` confirmation. Destructive "
       "operations are hard-blocked. Prefer per-user installs (no sudo/UAC).",
       R"({"type":"object","properties":{"command_line":{"type":"string","description":"Full shell command; may )"
       R"(include pipes."},"reason":{"type":"string","description":"Why you want to run this. Shown to the user."},)"
       R"("shell":{"type":"string","description":"Optional shell: bash/sh/cmd/powershell; default: platform's )"
       R"(standard shell."}},"required":["command_line","reason"]})"},
      "RunInstallCmdArgs",
      {{"command_line", FieldType::kString, true},
       {"reason", FieldType::kString, true},
       {"shell", FieldType::kOptionalText, false}},
      [context](const DecodedArgs& args) { return RunInstallCmd(context, args); },
      [context](const DecodedArgs& args) {
        return "proposing " + Named(context, ForPersonCommand(context.masks, args.String("command_line")));
      });
  add(
      {"summarize_progress",
       "Call this at the end of each reasoning round to report whether the environment is now OK (done=true) or "
       "what you plan next. The outer loop uses this to decide when to re-run diagnostics or terminate.",
       R"({"type":"object","properties":{"done":{"type":"boolean"},"status":{"type":"string"},)"
       R"("next_steps":{"type":"string"}},"required":["done","status"]})"},
      "SummarizeProgressArgs",
      {{"done", FieldType::kBool, true},
       {"status", FieldType::kString, true},
       {"next_steps", FieldType::kOptionalText, false}},
      [state = context.state](const DecodedArgs& args) -> platform::Result<json> {
        state->SetProgress(ProgressReport{args.Bool("done"), args.String("status"), args.OptionalText("next_steps")});
        json out;
        out["recorded"] = true;
        return out;
      },
      [](const DecodedArgs&) { return std::string("recording progress"); });
  return tools;
}

}  // namespace lumora_doctor::repair::tools
