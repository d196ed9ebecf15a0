#include "platform/http/internal/exchange.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <string>
#include <utility>

#include "platform/http/error_kind.h"
#include "platform/http/headers.h"
#include "platform/http/status.h"
#include "platform/http/url.h"
#include "platform/text/quote.h"
#include "platform/text/utf8.h"

namespace platform::http::internal {

using text::EqualFoldAscii;
namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;

// Longest single wait in curl_multi_poll; the context's wake-up and curl's
// own timers usually end it sooner.
constexpr int kMaxPollMillis = 1000;
// Receive buffer of a transfer: the most one network read hands over.
constexpr long kBufferSize = 64 * 1024;

std::string FormatDuration(Clock::duration d) {
  auto ms = duration_cast<milliseconds>(d).count();
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + "s";
  return std::to_string(ms) + "ms";
}

// The kind of a libcurl failure; `head_done` tells a broken body from a
// failure before the answer began.
std::string_view KindOf(CURLcode code, bool head_done) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return kErrTimeout;
    case CURLE_BAD_CONTENT_ENCODING: return kErrDecode;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_PROXY:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED: return kErrConnect;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_OUT_OF_MEMORY: return kErrOther;
    default: return head_done ? kErrBody : kErrRequest;
  }
}

bool IsOneOf(std::string_view method, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), method) != names.end();
}

}  // namespace

Error RequestError(std::string_view method, std::string_view url, std::string_view kind, Error cause) {
  return Wrap(std::string(method) + " " + text::Quote(RedactUrl(url)), std::move(cause), kind);
}

Exchange::Exchange(const CurlLibrary& curl, std::shared_ptr<HandlePool> pool, cancel::Context ctx,
                   std::optional<Clock::time_point> deadline, Clock::duration timeout)
    : curl_(curl), pool_(std::move(pool)), ctx_(std::move(ctx)), deadline_(deadline), timeout_(timeout) {}

Exchange::~Exchange() { Close(); }

Status Exchange::Start(HopRequest request) {
  request_ = std::move(request);
  auto handles = pool_->Take(curl_);
  if (!handles.ok()) return Fail(kErrOther, handles.error());
  handles_ = std::move(*handles);
  Configure();
  CURLMcode added = curl_.multi_add_handle(handles_->multi, handles_->easy);
  if (added != CURLM_OK) return Fail(kErrOther, Error(curl_.multi_strerror(added)));
  handles_->attached = true;
  CURLM* multi = handles_->multi;
  wake_ = ctx_.OnDone([wakeup = curl_.multi_wakeup, multi] { wakeup(multi); });

  PLATFORM_RETURN_IF_ERROR(PumpUntil(&Exchange::head_done));
  if (!head_done_) {
    if (result_ != CURLE_OK) return Fail(KindOf(result_, false), CurlError(result_));
    if (head_.status < 200) return Fail(kErrRequest, Error("server sent no response"));
    HeadDone();  // the transfer ended right after a head without a blank line
  }
  return OkStatus();
}

void Exchange::Configure() {
  CURL* easy = handles_->easy;
  curl_.easy_reset(easy);
  curl_.easy_setopt(easy, CURLOPT_URL, request_.url.c_str());
  curl_.easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_.easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_.easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);  // redirects are followed by the client
  // ProxyConfig has already decided, NO_PROXY included; the empty strings
  // keep libcurl from reading the proxy variables again by its own rules.
  curl_.easy_setopt(easy, CURLOPT_PROXY, request_.proxy.c_str());
  curl_.easy_setopt(easy, CURLOPT_NOPROXY, "");
  curl_.easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // Pausing a receiving transfer (our flow control) is dependable over
  // HTTP/1.1 in this libcurl; HTTP/2 pausing has had stalls.
  curl_.easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_.easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
  curl_.easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_.easy_setopt(easy, CURLOPT_BUFFERSIZE, kBufferSize);
  curl_.easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer_);
  curl_.easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Exchange::OnHeader);
  curl_.easy_setopt(easy, CURLOPT_HEADERDATA, this);
  curl_.easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Exchange::OnBody);
  curl_.easy_setopt(easy, CURLOPT_WRITEDATA, this);

  const std::string& method = request_.method;
  if (method == "HEAD") {
    curl_.easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (method == "GET" && request_.body->empty()) {
    curl_.easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else {
    if (method != "POST") curl_.easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    const std::string& body = *request_.body;
    if (!body.empty() || IsOneOf(method, {"POST", "PUT", "PATCH"})) {
      curl_.easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl_.easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
    }
  }
  if (request_.decode_gzip) curl_.easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip");

  for (const Header& h : request_.headers) {
    // libcurl reads "Name:" as "remove Name"; "Name;" sends an empty value.
    std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
    header_list_ = curl_.slist_append(header_list_, line.c_str());
  }
  // libcurl adds these on its own; the request gets only what its caller set.
  if (!request_.headers.Has("Accept")) header_list_ = curl_.slist_append(header_list_, "Accept:");
  if (!request_.headers.Has("Content-Type")) header_list_ = curl_.slist_append(header_list_, "Content-Type:");
  if (!request_.headers.Has("Expect")) header_list_ = curl_.slist_append(header_list_, "Expect:");
  curl_.easy_setopt(easy, CURLOPT_HTTPHEADER, header_list_);
}

size_t Exchange::OnHeader(char* data, size_t size, size_t count, void* self) {
  size_t n = size * count;
  static_cast<Exchange*>(self)->HeaderLine(std::string_view(data, n));
  return n;
}

void Exchange::HeaderLine(std::string_view line) {
  if (head_done_) return;  // trailers of a chunked body
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.substr(0, 5) == "HTTP/") {
    // "HTTP/1.1 200 OK" begins a head (again, after an interim 1xx answer).
    head_ = ResponseHead{};
    fields_.clear();
    size_t sp = line.find(' ');
    std::string_view rest = sp == std::string_view::npos ? std::string_view() : line.substr(sp + 1);
    size_t sp2 = rest.find(' ');
    std::string_view code = rest.substr(0, sp2);
    std::from_chars(code.data(), code.data() + code.size(), head_.status);
    if (sp2 != std::string_view::npos) head_.reason = std::string(TrimOws(rest.substr(sp2 + 1)));
    // Only HTTP/1.x status lines have a place for a reason phrase.
    phrase_on_wire_ = line.starts_with("HTTP/1.");
    return;
  }
  if (line.empty()) {
    if (head_.status >= 200) HeadDone();
    return;
  }
  if (line[0] == ' ' || line[0] == '\t') {
    // A folded continuation of the previous field.
    if (!fields_.empty()) fields_.back().value += " " + std::string(TrimOws(line));
    return;
  }
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return;
  fields_.push_back(Header{std::string(TrimOws(line.substr(0, colon))), std::string(TrimOws(line.substr(colon + 1)))});
}

void Exchange::HeadDone() {
  head_done_ = true;
  for (Header& f : fields_) head_.headers.Add(f.name, f.value);
  fields_.clear();
  head_.url = request_.url;
  if (head_.reason.empty()) {
    head_.reason = std::string(StatusText(head_.status));
    if (phrase_on_wire_) head_.status_text = std::to_string(head_.status);
  }
  if (head_.status_text.empty()) head_.status_text = std::to_string(head_.status) + " " + head_.reason;
  if (request_.decode_gzip) {
    std::string encoding = head_.headers.Get("Content-Encoding");
    if (!encoding.empty() && !EqualFoldAscii(encoding, "identity")) {
      // libcurl hands over the decoded body: the length and encoding the
      // server declared no longer describe it.
      head_.headers.Del("Content-Encoding");
      head_.headers.Del("Content-Length");
    }
  }
}

size_t Exchange::OnBody(char* data, size_t size, size_t count, void* self) {
  auto* ex = static_cast<Exchange*>(self);
  size_t n = size * count;
  if (!ex->head_done_) ex->HeadDone();
  if (ex->pending()) {
    ex->paused_ = true;
    return CURL_WRITEFUNC_PAUSE;  // libcurl keeps the bytes and offers them again
  }
  ex->chunk_.assign(data, n);
  ex->pos_ = 0;
  return n;
}

Result<std::string_view> Exchange::Peek() {
  if (failure_) return *failure_;
  if (closed_) return std::string_view();
  if (!pending()) {
    // A chunk taken whole, with nothing held back, leaves libcurl with no
    // bytes of this transfer: the next can only come from the socket, so
    // waiting for it comes first (one poll less per chunk of a slow stream).
    const bool drained = !chunk_.empty() && !paused_;
    chunk_.clear();
    pos_ = 0;
    if (paused_) {
      paused_ = false;
      // May call OnBody at once with the bytes held back.
      curl_.easy_pause(handles_->easy, CURLPAUSE_CONT);
    }
    PLATFORM_RETURN_IF_ERROR(PumpUntil(&Exchange::pending, drained));
  }
  if (pending()) return std::string_view(chunk_).substr(pos_);
  if (result_ != CURLE_OK) return Fail(KindOf(result_, true), CurlError(result_));
  return std::string_view();
}

Status Exchange::PumpUntil(bool (Exchange::*ready)() const, bool wait_first) {
  while (!(this->*ready)() && !done_) {
    if (ctx_.Done()) {
      Error cause = ctx_.Err().value_or(Error("context canceled", kCanceled));
      return Fail(cause.Is(kDeadlineExceeded) ? kErrTimeout : kErrOther, std::move(cause));
    }
    if (deadline_ && Clock::now() >= *deadline_) {
      std::string phase = head_done_ ? "reading the response body" : "awaiting response headers";
      return Fail(kErrTimeout,
                  Error("request timed out after " + FormatDuration(timeout_) + " while " + phase, kTimeout));
    }
    if (wait_first) {
      wait_first = false;
      curl_.multi_poll(handles_->multi, nullptr, 0, PollMillis(), nullptr);
      continue;  // the context and the deadline are checked again after the wait
    }
    int running = 0;
    CURLMcode mc = curl_.multi_perform(handles_->multi, &running);
    if (mc != CURLM_OK) return Fail(kErrOther, Error(curl_.multi_strerror(mc)));
    CollectDone();
    if ((this->*ready)() || done_) break;
    curl_.multi_poll(handles_->multi, nullptr, 0, PollMillis(), nullptr);
  }
  return OkStatus();
}

void Exchange::CollectDone() {
  int left = 0;
  while (CURLMsg* msg = curl_.multi_info_read(handles_->multi, &left)) {
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == handles_->easy) {
      done_ = true;
      result_ = msg->data.result;
    }
  }
}

int Exchange::PollMillis() const {
  auto wait = milliseconds(kMaxPollMillis);
  auto now = Clock::now();
  for (auto limit : {deadline_, ctx_.Deadline()}) {
    if (limit) wait = std::min(wait, duration_cast<milliseconds>(*limit - now) + milliseconds(1));
  }
  return static_cast<int>(std::max<milliseconds::rep>(wait.count(), 1));
}

Error Exchange::Fail(std::string_view kind, Error cause) {
  failure_ = RequestError(request_.method, request_.url, kind, std::move(cause));
  Error failure = *failure_;
  Close();
  return failure;
}

Error Exchange::CurlError(CURLcode code) const {
  std::string text = error_buffer_[0] != '\0' ? std::string(error_buffer_) : curl_.easy_strerror(code);
  return Error(RedactUrl(text), "curl:" + std::to_string(static_cast<int>(code)));
}

void Exchange::Drain(size_t limit) {
  size_t seen = 0;
  while (seen <= limit) {
    auto chunk = Peek();
    if (!chunk.ok() || chunk->empty()) break;
    seen += chunk->size();
    Consume(chunk->size());
  }
  Close();
}

void Exchange::Close() {
  if (closed_) return;
  closed_ = true;
  wake_.Reset();
  if (handles_) {
    curl_.multi_remove_handle(handles_->multi, handles_->easy);
    handles_->attached = false;
    // A transfer cut off midway leaves its connection unusable; only handles
    // of finished transfers go back to the pool.
    if (done_ && result_ == CURLE_OK && !paused_) pool_->Put(std::move(handles_));
    handles_.reset();
  }
  if (header_list_ != nullptr) {
    curl_.slist_free_all(header_list_);
    header_list_ = nullptr;
  }
}

}  // namespace platform::http::internal
