#include "orvel-cli/errcode/errcode.h"

#include <array>

namespace orvel::errcode {
namespace {

constexpr std::array<Code, 15> kCodedErrorCodes = {
    kAuthCodeMissing,   kAuthLoginFailed,  kAuthLoginInterrupted,   kAuthLoginTimeout,      kAuthRefreshFailed,
    kAuthStateMismatch, kAuthTokenExpired, kCfgMerchantNotSelected, kCfgProjectNotSelected, kInpInvalid,
    kInpMissing,        kIntInternal,      kIoWriteFailed,          kNetApiError,           kNetTimeout,
};

bool IsCodedErrorCode(std::string_view code) {
  for (Code c : kCodedErrorCodes) {
    if (c == code) return true;
  }
  return false;
}

std::string Bracketed(Code code, std::string_view message) {
  std::string text = "[";
  text += code;
  text += "] ";
  text += message;
  return text;
}

}  // namespace

platform::Error Make(Code code, std::string_view message) { return platform::Error(Bracketed(code, message), code); }

platform::Error Make(Code code, std::string_view message, platform::Error cause) {
  return platform::Wrap(Bracketed(code, message), std::move(cause), code);
}

std::optional<std::string> FirstCode(const platform::Error& error) {
  for (const platform::Error* e = &error; e != nullptr; e = e->cause()) {
    if (IsCodedErrorCode(e->code())) return e->code();
  }
  return std::nullopt;
}

bool HasCode(const platform::Error& error, Code code) {
  auto first = FirstCode(error);
  return first.has_value() && *first == code;
}

platform::Error CloudNotFound(std::string_view name) {
  return platform::Error(Bracketed(kCfgCloudNotFound, "cloud 不存在: " + std::string(name)), kCfgCloudNotFound);
}

platform::Error EnvNotFound(std::string_view name) {
  return platform::Error(Bracketed(kCfgEnvNotFound, "env 不存在: " + std::string(name)), kCfgEnvNotFound);
}

platform::Error MerchantNotFound(std::string_view id) {
  return platform::Error(Bracketed(kCfgMerchantNotFound, "merchant 不存在: " + std::string(id)), kCfgMerchantNotFound);
}

platform::Error ProjectNotFound(std::string_view id) {
  return platform::Error(Bracketed(kCfgProjectNotFound, "project 不存在: " + std::string(id)), kCfgProjectNotFound);
}

}  // namespace orvel::errcode
