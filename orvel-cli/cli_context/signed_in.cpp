#include "orvel-cli/cli_context/signed_in.h"

#include "orvel-cli/errcode/errcode.h"

namespace orvel::cli_context {
namespace {

constexpr char kSignInFirst[] = "未登录或凭证无效，请先执行 auth login";

}  // namespace

platform::Error NotSignedIn(const platform::Error& cause) {
  if (orvel::auth::IsCredentialsNotFound(cause)) return errcode::Make(errcode::kAuthLoginRequired, kSignInFirst, cause);
  return platform::Wrap(kSignInFirst, cause);
}

platform::Status RequireSignedIn(const orvel::auth::AuthorizedClient& client) {
  if (auto creds = client.tokens().Load(); !creds.ok()) return NotSignedIn(creds.error());
  return platform::OkStatus();
}

}  // namespace orvel::cli_context
