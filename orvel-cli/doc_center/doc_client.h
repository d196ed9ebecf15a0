// -----------------------------------------------------------------------------
// File: doc_client.h
// -----------------------------------------------------------------------------
//
// The document centre: details of one document by uuid and the folder tree,
// page by page. It is called without any credential at its own base URL;
// answers carry the envelope {code, message|msg} at their top level and are
// returned whole. Bodies are capped at 32 MiB; every request has 60 seconds.
//
// Example:
//
//   doc_center::Client client = doc_center::MakeClient("", "", 0);   // built-in base, show type "2"
//   auto body = client.Info(ctx, uuid);
//   auto tree = client.ListAllTree(ctx);
//
// A Client is immutable; calls may run on several threads.

#ifndef ORVEL_CLI_DOC_CENTER_DOC_CLIENT_H_
#define ORVEL_CLI_DOC_CENTER_DOC_CLIENT_H_

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/cancel/context.h"
#include "platform/http/client.h"
#include "platform/result.h"

namespace orvel::doc_center {

// The document centre's API base of the deployment.
inline constexpr const char* kDefaultDocBaseURL = "https://doc.orvel-aws.example/api";
inline constexpr size_t kBodyLimit = 32u << 20;
// The tree walk ends here even when every page is full: a service that keeps
// answering full pages must not keep us fetching forever.
inline constexpr int kMaxTreePages = 1000;

struct PageOption {
  int32_t page = 1;
  int32_t limit = 100;
};

class Client {
 public:
  Client(std::string base_url, std::string show_type, platform::http::Client http)
      : base_url_(std::move(base_url)), show_type_(std::move(show_type)), http_(std::move(http)) {}

  const std::string& base_url() const { return base_url_; }

  // POST /hc/doc/info {"uuid"}; a blank uuid is [INP_MISSING] "uuid 必填".
  platform::Result<std::string> Info(const platform::cancel::Context& ctx, std::string_view uuid) const;
  // POST /hc/folder/list {"page_option", "version"} (pages below 1 become 1,
  // limits below 1 become 100, a blank version "v3").
  platform::Result<std::string> ListTree(const platform::cancel::Context& ctx, PageOption option,
                                         std::string_view version) const;
  // Every top-level item, pages of 100: ends on a short page, when `total`
  // is reached, when a page brings no item not seen before, or after
  // kMaxTreePages pages. Error: [NET_API_ERROR] "解析目录树响应失败" for a
  // page that is not a tree answer.
  platform::Result<nlohmann::json> ListAllTree(const platform::cancel::Context& ctx) const;

 private:
  platform::Result<std::string> Post(const platform::cancel::Context& ctx, std::string_view path,
                                     const nlohmann::ordered_json& body) const;

  std::string base_url_;
  std::string show_type_;
  platform::http::Client http_;
};

// Base trimmed without trailing "/" (blank: kDefaultDocBaseURL), show type
// trimmed (blank: "2"), time limit (below 1 s: 60 s).
Client MakeClient(std::string_view base_url, std::string_view show_type, std::chrono::seconds timeout);

// The document centre's envelope check on a whole body: the body when its
// code is 0, 200 or 20000; [NET_API_ERROR] "解析响应失败", "响应缺少 code 字段"
// or "业务错误 code=<n> msg=<message|msg|unknown error>" otherwise.
platform::Result<std::string> CheckEnvelope(std::string body);

// Reads an answer for both services: [NET_TIMEOUT] "request failed" for a
// transport failure, [NET_API_ERROR] "响应体超过限制: 33554432 bytes" for a
// body over the cap, "HTTP <status>: <body>" for a status outside 2xx.
platform::Result<std::string> SendCapped(const platform::http::Client& http, const platform::cancel::Context& ctx,
                                         const platform::http::Request& request);

}  // namespace orvel::doc_center

#endif  // ORVEL_CLI_DOC_CENTER_DOC_CLIENT_H_
