#include "kelvar/middleware/file_tool/tools.h"

#include <string>
#include <utility>

#include "kelvar/tool/func_definition.h"
#include "kelvar/tool/result.h"
#include "platform/fs/path.h"
#include "platform/text/join.h"
#include "platform/text/secret_stream.h"
#include "platform/text/utf8.h"

namespace kelvar::middleware::file_tool {
namespace {

using fennix::fileprovider::FileProvider;
using platform::Result;
using platform::text::TrimSpace;

// What every handler of one step shares.
struct Scope {
  Config config;
  std::shared_ptr<const FileProvider> files;
};
using ScopePtr = std::shared_ptr<const Scope>;

bool Blank(std::string_view s) { return TrimSpace(s).empty(); }

// `head` with the secrets masked. Where reading stopped before the file's
// end, what may still start a secret is left out with the rest of the file.
std::string MaskedHead(const platform::text::KnownSecrets& secrets, std::string_view head, bool whole) {
  platform::text::SecretStream stream(secrets);
  std::string masked = stream.Feed(head);
  if (whole) masked += stream.Finish();
  return masked;
}

// "<tool> error: <cause>", the one form of every provider failure.
void SetProviderError(core::ToolResult& result, const std::string& tool, const platform::Error& cause) {
  result.error = tool + " error: " + cause.text();
}

core::ToolResult InvokeRead(const Scope& scope, const tool::Request& request, const ReadArgs& args) {
  const std::string& name = scope.config.read_tool_name;
  core::ToolResult result = tool::MakeResult(&request, name);
  if (Blank(args.path)) {
    result.error = name + ": path is required";
    return result;
  }
  const platform::text::KnownSecrets* secrets = scope.config.output_secrets.get();
  const bool masking = secrets != nullptr && !secrets->empty();
  // Three bytes more than can be shown tell whether a character straddles
  // the cut; a secret's longest form more lets one that starts before the
  // cut be masked whole before it is cut.
  auto head = scope.files->ReadHead(args.path, kMaxReadBytes + 3 + (masking ? secrets->LongestForm() : 0));
  if (!head.ok()) {
    SetProviderError(result, name, head.error());
    return result;
  }
  std::string text = masking ? MaskedHead(*secrets, head->data, !head->cut) : std::move(head->data);
  if (!head->cut && text.size() <= kMaxReadBytes) {
    result.result = std::move(text);
    return result;
  }
  // The note goes first: a cut content is longer than any preview the
  // context manager makes of it, and the preview keeps the start.
  std::string_view shown = platform::text::TruncateBytes(text, kMaxReadBytes);
  if (masking && shown != std::string_view(head->data).substr(0, shown.size())) {
    result.result = "[file cut: only the first " + std::to_string(shown.size()) +
                    " bytes of its text, with secrets masked, are shown; the file holds " + std::to_string(head->size) +
                    " bytes]\n";
  } else {
    result.result = "[file cut: only the first " + std::to_string(shown.size()) + " of its " +
                    std::to_string(head->size) + " bytes are shown]\n";
  }
  result.result.append(shown);
  return result;
}

core::ToolResult InvokeWrite(const Scope& scope, const tool::Request& request, const WriteArgs& args) {
  const std::string& name = scope.config.write_tool_name;
  core::ToolResult result = tool::MakeResult(&request, name);
  if (Blank(args.path)) {
    result.error = name + ": path is required";
    return result;
  }
  if (platform::Status st = scope.files->Write(args.path, args.content); !st.ok()) {
    SetProviderError(result, name, st.error());
    return result;
  }
  result.result = "Saved file: " + DisplayPath(scope.files.get(), args.path);
  return result;
}

core::ToolResult InvokeEdit(const Scope& scope, const tool::Request& request, const EditArgs& args) {
  const std::string& name = scope.config.edit_tool_name;
  core::ToolResult result = tool::MakeResult(&request, name);
  if (Blank(args.path)) {
    result.error = name + ": path is required";
    return result;
  }
  if (platform::Status st = scope.files->Edit(args.path, args.old_str, args.new_str); !st.ok()) {
    SetProviderError(result, name, st.error());
    return result;
  }
  result.result = "Updated file: " + DisplayPath(scope.files.get(), args.path);
  return result;
}

// The directory argument trimmed; blank means the workspace root.
std::string DirOrRoot(std::string_view dir) {
  std::string_view trimmed = TrimSpace(dir);
  return trimmed.empty() ? std::string(".") : std::string(trimmed);
}

core::ToolResult InvokeList(const Scope& scope, const tool::Request& request, const ListArgs& args) {
  const std::string& name = scope.config.list_tool_name;
  core::ToolResult result = tool::MakeResult(&request, name);
  auto entries = scope.files->List(DirOrRoot(args.dir));
  if (!entries.ok()) {
    SetProviderError(result, name, entries.error());
    return result;
  }
  result.result = entries->empty() ? "(empty directory)" : platform::text::Join(*entries, "\n");
  return result;
}

core::ToolResult InvokeGrep(const Scope& scope, const tool::Request& request, const GrepArgs& args) {
  const std::string& name = scope.config.grep_tool_name;
  core::ToolResult result = tool::MakeResult(&request, name);
  // The pattern itself is used untrimmed: " x" must keep its blank.
  if (Blank(args.pattern)) {
    result.error = name + ": pattern is required";
    return result;
  }
  auto found = scope.files->Grep(DirOrRoot(args.dir), args.pattern, kMaxReadBytes, scope.config.output_secrets.get());
  if (!found.ok()) {
    SetProviderError(result, name, found.error());
    return result;
  }
  const bool none = found->lines.empty() && found->more == 0;
  if (none && found->unsearched.empty()) {
    result.result = "(no matches found)";
    return result;
  }
  // The notes go first, as file_read's does, so that a preview keeps them.
  if (found->more > 0) {
    result.result = "[matches cut: the first " + std::to_string(found->lines.size()) + " matching lines are shown, " +
                    std::to_string(found->more) + " more are not]\n";
  }
  // A file the search could not judge is named, so that finding nothing in
  // it never reads as a file without a match.
  for (const std::string& file : found->unsearched) result.result += "[not searched whole: " + file + "]\n";
  if (found->more_unsearched > 0) {
    result.result += "[not searched whole: " + std::to_string(found->more_unsearched) + " more files]\n";
  }
  result.result += none ? "(no matches found in what was searched)" : platform::text::Join(found->lines, "\n");
  return result;
}

template <typename Args>
tool::DefinitionPtr Define(const ScopePtr& scope, const std::string& name, const std::string& description,
                           core::ToolResult (*invoke)(const Scope&, const tool::Request&, const Args&)) {
  return tool::DefinitionOrDie<Args>(
      name, description,
      [scope, invoke](const platform::cancel::Context&, const tool::Request& request,
                      const Args& args) -> Result<core::ToolResult> { return invoke(*scope, request, args); });
}

}  // namespace

std::vector<tool::DefinitionPtr> MakeTools(const Config& cfg, std::shared_ptr<const FileProvider> files) {
  auto scope = std::make_shared<const Scope>(Scope{.config = cfg, .files = std::move(files)});
  const Config& c = scope->config;
  return {Define<ReadArgs>(scope, c.read_tool_name, c.read_description, &InvokeRead),
          Define<WriteArgs>(scope, c.write_tool_name, c.write_description, &InvokeWrite),
          Define<EditArgs>(scope, c.edit_tool_name, c.edit_description, &InvokeEdit),
          Define<ListArgs>(scope, c.list_tool_name, c.list_description, &InvokeList),
          Define<GrepArgs>(scope, c.grep_tool_name, c.grep_description, &InvokeGrep)};
}

std::string DisplayPath(const FileProvider* files, std::string_view path) {
  if (files == nullptr) return platform::fs::Clean(path);
  auto abs = files->AbsPath(path);
  if (!abs.ok()) return platform::fs::Clean(path);
  auto info = files->GetPermissionInfo();
  auto base = info.find("base_dir");
  std::string_view base_dir = base == info.end() ? std::string_view() : TrimSpace(base->second);
  if (base_dir.empty()) return *abs;
  auto rel = platform::fs::Rel(base_dir, *abs);
  if (!rel.ok() || rel->empty() || *rel == "." || rel->starts_with("..")) return *abs;
  return *rel;
}

}  // namespace kelvar::middleware::file_tool
