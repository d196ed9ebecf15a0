// -----------------------------------------------------------------------------
// File: doc.h
// -----------------------------------------------------------------------------
//
// The `doc` command group: help-centre search (`doc search`), one document
// (`doc info`), one page of the document tree (`doc list_tree`) and a title
// search over the whole tree (`doc tree_search`). None of them needs a
// sign-in or reads config.json.
//
// Example:
//
//   commands::doc::AddDocCommand(*root);
//
//   doc::SearchOptions opts{.deps = {.out = &out, .help_base_url = fake.Url(""),
//                                    .mac_address = [] { return Result<std::string>("02:00:00:00:00:01"); }},
//                           .content = "接入"};
//   platform::Status st = doc::RunSearch(ctx, opts);
//
// Run functions write only to their stream.

#ifndef ORVEL_CLI_COMMANDS_DOC_DOC_H_
#define ORVEL_CLI_COMMANDS_DOC_DOC_H_

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "orvel-cli/command/command.h"
#include "platform/cancel/context.h"
#include "platform/result.h"

namespace orvel::commands::doc {

// What the commands reach outside: "" bases mean the built-in document
// centre and the aws/prod API base; an unset MAC lookup means this machine's.
struct DocDeps {
  std::ostream* out = nullptr;
  std::string doc_base_url{};
  std::string help_base_url{};
  std::function<platform::Result<std::string>()> mac_address{};
};

struct SearchOptions {
  DocDeps deps{};
  std::string content{};
  int top_n = 10;
  std::string search_mode = "hybrid";
  bool md = false;
};

struct InfoOptions {
  DocDeps deps{};
  std::string uuid{};
  bool md = false;
};

struct ListTreeOptions {
  DocDeps deps{};
  int page = 1;
  int limit = 100;
};

struct TreeSearchOptions {
  DocDeps deps{};
  std::string keyword{};
  int limit = 100;
};

// Each takes the positional arguments the parser let through (at most one).
platform::Status RunSearch(const platform::cancel::Context& ctx, const SearchOptions& opts,
                           const std::vector<std::string>& args);
platform::Status RunInfo(const platform::cancel::Context& ctx, const InfoOptions& opts,
                         const std::vector<std::string>& args);
platform::Status RunListTree(const platform::cancel::Context& ctx, const ListTreeOptions& opts);
platform::Status RunTreeSearch(const platform::cancel::Context& ctx, const TreeSearchOptions& opts,
                               const std::vector<std::string>& args);

// Attaches `doc` below `root`.
void AddDocCommand(command::Command& root);

}  // namespace orvel::commands::doc

#endif  // ORVEL_CLI_COMMANDS_DOC_DOC_H_
