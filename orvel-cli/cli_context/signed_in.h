// -----------------------------------------------------------------------------
// File: signed_in.h
// -----------------------------------------------------------------------------
//
// What every command that needs a signed-in session says when there is
// none, in one place: the data commands' client loaders and the account
// commands that talk to the platform (`auth refresh`, `auth list_merchant`,
// `auth list_platform`, `auth list_project`) all tell it alike, with the
// code an agent reads and the way forward.
//
// Example:
//
//   auto client = io.make_client(config);
//   if (!client.ok()) return NotSignedIn(client.error());
//   PLATFORM_RETURN_IF_ERROR(RequireSignedIn(*client));
//
// Pure; thread-safe.

#ifndef ORVEL_CLI_CLI_CONTEXT_SIGNED_IN_H_
#define ORVEL_CLI_CLI_CONTEXT_SIGNED_IN_H_

#include "orvel-cli/auth/authorized_client.h"
#include "platform/result.h"

namespace orvel::cli_context {

// Why a command cannot reach the platform for want of a session. Nobody
// signed in (orvel::auth::IsCredentialsNotFound(cause)) or a session whose
// renewal the platform refused (orvel::auth::IsRenewalRefused(cause)):
// [AUTH_LOGIN_REQUIRED] "未登录或凭证无效，请先执行 auth login: <cause>", as
// "...: credentials not found". Any other cause, uncoded: "未登录或凭证无效，
// 请先执行 auth login: <cause>". The cause stays in the chain (the two tests
// still find it).
platform::Error NotSignedIn(const platform::Error& cause);

// Whether `client`'s cloud and environment have a stored session that can
// be used without a new sign-in: expired or not (renewing is the requests'
// business), but not one whose renewal the platform refused, whose refresh
// token is not sent again. Reads auth.json only. Errors: NotSignedIn of what
// loading it gave, or of orvel::auth::ErrRenewalRefused().
platform::Status RequireSignedIn(const orvel::auth::AuthorizedClient& client);

}  // namespace orvel::cli_context

#endif  // ORVEL_CLI_CLI_CONTEXT_SIGNED_IN_H_
