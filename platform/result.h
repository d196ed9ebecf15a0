// -----------------------------------------------------------------------------
// File: result.h
// -----------------------------------------------------------------------------
//
// `Result<T>` holds either a value or an `Error` (like absl::StatusOr<T>);
// `Status` (= Result<void>) holds nothing or an `Error`. Functions that can
// fail return one of these; callers check `ok()` and wrap the error with their
// own context before passing it on.
//
// Example:
//
//   Result<Config> Load(const std::string& path) {
//     auto text = ReadFile(path);
//     if (!text.ok()) return Wrap("load config", text.error());
//     return Parse(*text);
//   }
//
// Accessing the value of a failed result (or the error of a good one) is a
// programming error and aborts.

#ifndef PLATFORM_RESULT_H_
#define PLATFORM_RESULT_H_

#include <cstdlib>
#include <optional>
#include <utility>
#include <variant>

#include "platform/error.h"

namespace platform {

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}      // NOLINT: implicit by design
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT: implicit by design

  bool ok() const { return v_.index() == 0; }

  T& value() & {
    Check();
    return std::get<0>(v_);
  }
  const T& value() const& {
    Check();
    return std::get<0>(v_);
  }
  T&& value() && {
    Check();
    return std::get<0>(std::move(v_));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // The value, or `fallback` when this holds an error.
  T value_or(T fallback) const& { return ok() ? std::get<0>(v_) : std::move(fallback); }

  const Error& error() const {
    if (ok()) std::abort();
    return std::get<1>(v_);
  }

 private:
  void Check() const {
    if (!ok()) std::abort();
  }
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}  // NOLINT: implicit by design

  bool ok() const { return !error_.has_value(); }
  const Error& error() const {
    if (ok()) std::abort();
    return *error_;
  }

 private:
  std::optional<Error> error_;
};

using Status = Result<void>;

inline Status OkStatus() { return Status(); }

}  // namespace platform

// Returns the error of `expr` (a Status or Result) from the calling function.
#define PLATFORM_RETURN_IF_ERROR(expr)                           \
  do {                                                           \
    auto&& platform_status_ = (expr);                            \
    if (!platform_status_.ok()) return platform_status_.error(); \
  } while (0)

#endif  // PLATFORM_RESULT_H_
