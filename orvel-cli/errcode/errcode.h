// -----------------------------------------------------------------------------
// File: errcode.h
// -----------------------------------------------------------------------------
//
// Coded errors of orvel-cli: errors a user or a calling agent is meant to act
// on carry a stable code in square brackets at the start of their text, so a
// script can match "[AUTH_TOKEN_EXPIRED]" whatever the language of the rest.
//
// A coded error is a platform::Error whose code is one of the codes below and
// whose own text is "[CODE] message"; with a cause its full text becomes
// "[CODE] message: cause". The configuration store's four not-found errors
// print the same bracketed form but are a kind of their own: FirstCode() never
// reports them, just as a search for a coded error must not find them.
//
// Example:
//
//   platform::Error e = errcode::Make(errcode::kNetTimeout, "request failed", cause);
//   e.text();                                   // "[NET_TIMEOUT] request failed: <cause>"
//   if (errcode::HasCode(e, errcode::kAuthTokenExpired)) retry();
//
// Everything here is immutable and thread-safe.

#ifndef ORVEL_CLI_ERRCODE_ERRCODE_H_
#define ORVEL_CLI_ERRCODE_ERRCODE_H_

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace orvel::errcode {

// One error code; the whole vocabulary is listed below.
using Code = std::string_view;

inline constexpr Code kAuthCodeMissing = "AUTH_CODE_MISSING";
inline constexpr Code kAuthLoginFailed = "AUTH_LOGIN_FAILED";
// Nobody is signed in for the cloud and environment a command needs.
inline constexpr Code kAuthLoginRequired = "AUTH_LOGIN_REQUIRED";
// The sign-in was stopped (Ctrl-C, SIGTERM): nothing failed, the person
// chose to stop. The message says whether the new session was stored (a code
// exchange already sent is finished and kept) or auth.json is unchanged.
inline constexpr Code kAuthLoginInterrupted = "AUTH_LOGIN_INTERRUPTED";
inline constexpr Code kAuthLoginTimeout = "AUTH_LOGIN_TIMEOUT";
inline constexpr Code kAuthRefreshFailed = "AUTH_REFRESH_FAILED";
inline constexpr Code kAuthStateMismatch = "AUTH_STATE_MISMATCH";
inline constexpr Code kAuthTokenExpired = "AUTH_TOKEN_EXPIRED";
inline constexpr Code kCfgMerchantNotSelected = "CFG_MERCHANT_NOT_SELECTED";
inline constexpr Code kCfgProjectNotSelected = "CFG_PROJECT_NOT_SELECTED";
// A command was stopped (Ctrl-C, SIGTERM) before it finished: nothing
// failed, the person or the calling program chose to stop it.
inline constexpr Code kCmdInterrupted = "CMD_INTERRUPTED";
inline constexpr Code kInpInvalid = "INP_INVALID";
inline constexpr Code kInpMissing = "INP_MISSING";
inline constexpr Code kIntInternal = "INT_INTERNAL";
// A folder orvel-cli must look at (a skill folder on the way to an install)
// could not be: a symbolic link that loops, a folder it may not read.
inline constexpr Code kIoReadFailed = "IO_READ_FAILED";
// A file the user asked for (a download, an export, a skill file) could not be
// written, or orvel-cli refused to write it through a symbolic link.
inline constexpr Code kIoWriteFailed = "IO_WRITE_FAILED";
inline constexpr Code kNetApiError = "NET_API_ERROR";
inline constexpr Code kNetTimeout = "NET_TIMEOUT";

// Codes of the configuration store's not-found errors (see below).
inline constexpr Code kCfgCloudNotFound = "CFG_CLOUD_NOT_FOUND";
inline constexpr Code kCfgEnvNotFound = "CFG_ENV_NOT_FOUND";
inline constexpr Code kCfgMerchantNotFound = "CFG_MERCHANT_NOT_FOUND";
inline constexpr Code kCfgProjectNotFound = "CFG_PROJECT_NOT_FOUND";

// Every code a coded error may carry, and the codes of the not-found errors
// below: together every code orvel-cli prints.
inline constexpr std::array<Code, 18> kCodedErrorCodes = {
    kAuthCodeMissing,
    kAuthLoginFailed,
    kAuthLoginInterrupted,
    kAuthLoginRequired,
    kAuthLoginTimeout,
    kAuthRefreshFailed,
    kAuthStateMismatch,
    kAuthTokenExpired,
    kCfgMerchantNotSelected,
    kCfgProjectNotSelected,
    kCmdInterrupted,
    kInpInvalid,
    kInpMissing,
    kIntInternal,
    kIoReadFailed,
    kIoWriteFailed,
    kNetApiError,
    kNetTimeout,
};
inline constexpr std::array<Code, 4> kNotFoundCodes = {kCfgCloudNotFound, kCfgEnvNotFound, kCfgMerchantNotFound,
                                                       kCfgProjectNotFound};

// A coded error "[code] message". `code` must be one of kCodedErrorCodes.
platform::Error Make(Code code, std::string_view message);

// A coded error "[code] message: <cause text>" that keeps `cause` in its
// chain, so codes and sentinels inside the cause stay findable.
platform::Error Make(Code code, std::string_view message, platform::Error cause);

// The code of the first coded error along `error`'s chain of causes (the
// error itself first), or nullopt when there is none. Not-found errors of the
// configuration store are not coded errors and are passed over.
std::optional<std::string> FirstCode(const platform::Error& error);

// True when FirstCode(error) is `code`: the first coded error decides.
bool HasCode(const platform::Error& error, Code code);

// `text`, the text of `error` as it is shown (masked, say), with the code
// first: a context put before the first code of the chain ("list claude:
// [IO_WRITE_FAILED] <cause>") goes after it ("[IO_WRITE_FAILED] list claude:
// <cause>"), so that every coded error starts with its code. The not-found
// errors below count as codes here. A text that starts with its code, or
// whose chain carries none (a usage error), comes back unchanged.
std::string CodeFirst(const platform::Error& error, std::string_view text);

// The configuration store's not-found errors: "[CFG_CLOUD_NOT_FOUND] cloud
// 不存在: <name>" and the like. Their code is visible to platform::Error::Is
// (so callers can tell them apart) but not to FirstCode/HasCode.
platform::Error CloudNotFound(std::string_view name);
platform::Error EnvNotFound(std::string_view name);
platform::Error MerchantNotFound(std::string_view id);
platform::Error ProjectNotFound(std::string_view id);

}  // namespace orvel::errcode

#endif  // ORVEL_CLI_ERRCODE_ERRCODE_H_
