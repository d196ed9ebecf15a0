// -----------------------------------------------------------------------------
// File: curl_library.h
// -----------------------------------------------------------------------------
//
// Internal to the HTTP client. libcurl is loaded at run time, on the first
// request, rather than linked: the libcurl of the system pulls in some
// thirty shared libraries (TLS, Kerberos, LDAP, SSH, ...) whose loading would
// cost every start of every program, also of the many runs that never send a
// request. <curl/curl.h> still gives the types and constants; the functions
// are called through the table below.
//
// Example:
//
//   auto curl = LoadCurl();
//   if (!curl.ok()) return RequestError(method, url, kErrOther, curl.error());
//   CURL* easy = (*curl)->easy_init();
//
// State: the loaded table is the one piece of process-wide state here. It is
// filled once (std::call_once), on the first call of LoadCurl, and never
// changes or goes away afterwards; libcurl stays loaded and initialised for
// the life of the process (there is no safe moment to unload it while other
// threads may still hold clients).

#ifndef PLATFORM_HTTP_INTERNAL_CURL_LIBRARY_H_
#define PLATFORM_HTTP_INTERNAL_CURL_LIBRARY_H_

#include <curl/curl.h>

#include "platform/result.h"

namespace platform::http::internal {

// The shared library loaded by LoadCurl (the ABI that <curl/curl.h> describes).
inline constexpr char kCurlLibraryFile[] = "libcurl.so.4";

// Every libcurl function the client calls, as X(name) for curl_<name>. The
// table and its loader are both made from this list, so a function cannot
// be declared without being resolved.
// clang-format off
#define PLATFORM_HTTP_CURL_FUNCTIONS(X)                                                              \
  X(global_init)                                                                                     \
  X(easy_init) X(easy_cleanup) X(easy_reset) X(easy_setopt) X(easy_pause) X(easy_strerror)           \
  X(multi_init) X(multi_cleanup) X(multi_setopt) X(multi_add_handle) X(multi_remove_handle)          \
  X(multi_perform) X(multi_poll) X(multi_wakeup) X(multi_info_read) X(multi_strerror)                \
  X(slist_append) X(slist_free_all)                                                                  \
  X(url) X(url_set) X(url_get) X(url_cleanup) X(url_strerror) X(free)
// clang-format on

// Pointers to the functions of one loaded libcurl: `easy_init` is
// curl_easy_init, and so on. Variadic functions (easy_setopt, multi_setopt)
// take their arguments as the originals do, without the compile-time type
// checks that <curl/curl.h> adds to direct calls.
struct CurlLibrary {
// `name` is pasted into identifiers, where parentheses cannot stand.
#define PLATFORM_HTTP_CURL_MEMBER(name) decltype(&::curl_##name) name = nullptr;  // NOLINT(bugprone-macro-parentheses)
  PLATFORM_HTTP_CURL_FUNCTIONS(PLATFORM_HTTP_CURL_MEMBER)
#undef PLATFORM_HTTP_CURL_MEMBER
};

// Opens `file` (RTLD_NOW | RTLD_LOCAL) and resolves every function of the
// table. Does not initialise libcurl. On success the library stays open for
// the life of the process; on failure it is closed again.
// Errors: "http: load libcurl: <dlerror text>".
Result<CurlLibrary> OpenCurlLibrary(const char* file);

// The process's libcurl, loaded and initialised (curl_global_init) by the
// first call, from `file`; every later call returns that same table or that
// same error, whatever it passes. Thread-safe. Programs pass nothing; a test
// names a missing file first to see how requests fail without libcurl.
// Errors: those of OpenCurlLibrary; "http: init libcurl: <curl text>".
Result<const CurlLibrary*> LoadCurl(const char* file = kCurlLibraryFile);

}  // namespace platform::http::internal

#endif  // PLATFORM_HTTP_INTERNAL_CURL_LIBRARY_H_
