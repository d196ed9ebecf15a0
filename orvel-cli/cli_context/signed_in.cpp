/*
 * Gives every missing or unusable session one sign-in error: NotSignedIn codes the two credential
 * causes as kAuthLoginRequired and only wraps the rest, and RequireSignedIn checks the client's
 * stored tokens.
 */
#include "orvel-cli/cli_context/signed_in.h"

#include "orvel-cli/errcode/errcode.h"

namespace orvel::cli_context {
namespace {

constexpr char kSignInFirst[] = "未登录或凭证无效，请先执行 auth login";

}  // namespace

platform::Error NotSignedIn(const platform::Error& cause) {
  if (orvel::auth::IsCredentialsNotFound(cause) || orvel::auth::IsRenewalRefused(cause)) {
    return errcode::Make(errcode::kAuthLoginRequired, kSignInFirst, cause);
  }
  return platform::Wrap(kSignInFirst, cause);
}

platform::Status RequireSignedIn(const orvel::auth::AuthorizedClient& client) {
  auto creds = client.tokens().Load();
  if (!creds.ok()) return NotSignedIn(creds.error());
  // Every other session state passes; only a refused renewal becomes the sign-in error.
  if (client.tokens().StateOf(*creds) == orvel::auth::SessionState::kRenewalRefused) {
    return NotSignedIn(orvel::auth::ErrRenewalRefused());
  }
  return platform::OkStatus();
}

}  // namespace orvel::cli_context
