#include "platform/http/internal/curl_library.h"

#include <dlfcn.h>

#include <mutex>
#include <optional>
#include <string>

namespace platform::http::internal {
namespace {

Error LoadError(const std::string& cause) { return Error("http: load libcurl: " + cause); }

// dlerror's text of the last failure, consumed (it is per thread).
std::string LastDlError() {
  const char* text = ::dlerror();
  return text != nullptr ? text : "unknown error";
}

// Resolves `symbol` into `slot`, or puts the loader's reason into `missing`
// when the library lacks it.
template <typename Fn>
void Resolve(void* handle, const char* symbol, Fn& slot, std::string& missing) {
  ::dlerror();
  void* address = ::dlsym(handle, symbol);
  if (address == nullptr) {
    missing = LastDlError();
    return;
  }
  slot = reinterpret_cast<Fn>(address);
}

}  // namespace

Result<CurlLibrary> OpenCurlLibrary(const char* file) {
  void* handle = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return LoadError(LastDlError());
  CurlLibrary lib;
  std::string missing;
#define PLATFORM_HTTP_CURL_RESOLVE(name) \
  if (missing.empty()) Resolve(handle, "curl_" #name, lib.name, missing);
  PLATFORM_HTTP_CURL_FUNCTIONS(PLATFORM_HTTP_CURL_RESOLVE)
#undef PLATFORM_HTTP_CURL_RESOLVE
  if (!missing.empty()) {
    ::dlclose(handle);
    return LoadError(missing);
  }
  return lib;
}

Result<const CurlLibrary*> LoadCurl(const char* file) {
  // Written once under call_once, read-only afterwards; see the header.
  static std::once_flag once;
  static CurlLibrary library;
  static std::optional<Error> failure;
  std::call_once(once, [file] {
    auto opened = OpenCurlLibrary(file);
    if (!opened.ok()) {
      failure = opened.error();
      return;
    }
    CURLcode rc = opened->global_init(CURL_GLOBAL_DEFAULT);
    if (rc != CURLE_OK) {
      failure = Error(std::string("http: init libcurl: ") + opened->easy_strerror(rc));
      return;
    }
    library = *opened;
  });
  if (failure) return *failure;
  return &library;
}

}  // namespace platform::http::internal
