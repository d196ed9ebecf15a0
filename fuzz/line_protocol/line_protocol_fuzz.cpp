// The server's line protocol: any request line either decodes or is refused,
// and every answer built from what it decoded (the echoed id above all) is
// one valid JSON line.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz/fuzz_check.h"
#include "kelvar-server/params.h"
#include "kelvar-server/rpc.h"
#include "platform/json/json.h"
#include "platform/text/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::Text(data, size);
  auto request = kelvar_server::DecodeRequest(text);
  if (!request.ok()) {
    FUZZ_CHECK(platform::json::Parse(kelvar_server::ErrorLine("", kelvar_server::kParseError,
                                                              "invalid JSON-RPC line: " + request.error().text())
                                         .Joined())
                   .ok());
    return 0;
  }
  const std::string ok_line =
      kelvar_server::ResultLine(request->id, kelvar_server::JsonMap().String("sessionId", request->method)).Joined();
  // JSON's grammar, not Parse: an id may hold a number beyond a double
  // (1e400), which is valid JSON and echoed as the host wrote it.
  FUZZ_CHECK(platform::json::Compact(ok_line).ok());
  FUZZ_CHECK(ok_line.find('\n') == std::string::npos);
  // The reader repairs invalid UTF-8, so validity is checked on its own: a
  // host's strict reader would refuse the line.
  FUZZ_CHECK(platform::text::IsValidUtf8(ok_line));
  const std::string error_line =
      kelvar_server::ErrorLine(request->id, kelvar_server::kMethodNotFound, "unknown method: ", request->method)
          .Joined();
  FUZZ_CHECK(platform::text::IsValidUtf8(error_line));
  FUZZ_CHECK(platform::json::Compact(error_line).ok());
  if (request->decoded_method == nullptr && !request->method.empty()) {
    // The server writes a name that lies in the line from the line itself:
    // the same answer as the name quoted.
    const auto pos = static_cast<size_t>(request->method.data() - text.data());
    const kelvar_server::TextWindow window{std::string(text), pos, request->method.size()};
    FUZZ_CHECK(
        kelvar_server::ErrorLine(request->id, kelvar_server::kMethodNotFound, "unknown method: ", window).Joined() ==
        error_line);
  }
  if (!request->params.empty()) {
    FUZZ_CHECK(platform::json::Compact(request->params).ok());  // validated with the line
    kelvar_server::InitializeParams init;
    (void)kelvar_server::DecodeParams(request->params, &init);
    kelvar_server::RunTurnParams turn;
    (void)kelvar_server::DecodeParams(request->params, &turn);
  }
  return 0;
}
