/*
 * Binds libcurl at run time and gives the process one shared table of its functions. The first
 * call to curlApi runs load, which opens the library, looks up the functions by name and
 * initialises curl globally, in that order. Callers get the table only when all three steps have
 * succeeded.
 */
#include "httpclient/curl_api.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

#include "base/format.h"

namespace ostrim::httpclient {

namespace {

// F is deduced from the CurlApi field, so the cast takes the signature declared there.
template <class F>
bool resolve(void* lib, const char* name, F& fn) {
  fn = reinterpret_cast<F>(dlsym(lib, name));
  return fn != nullptr;
}

Result<const CurlApi*> load() {
  static CurlApi api;
  // Kept open for the life of the process: curl's global state lives in it.
  void* lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) return std::unexpected(Errorf("cannot load libcurl: %s", dlerror()));
  // The chain stops at the first name not found and leaves the later fields null; the error below
  // keeps that half-filled table from callers.
  const bool ok = resolve(lib, "curl_global_init", api.global_init) &&
                  resolve(lib, "curl_easy_init", api.easy_init) &&
                  resolve(lib, "curl_easy_setopt", api.easy_setopt) &&
                  resolve(lib, "curl_easy_getinfo", api.easy_getinfo) &&
                  resolve(lib, "curl_slist_append", api.slist_append) &&
                  resolve(lib, "curl_slist_free_all", api.slist_free_all) &&
                  resolve(lib, "curl_easy_strerror", api.easy_strerror) &&
                  resolve(lib, "curl_easy_cleanup", api.easy_cleanup) &&
                  resolve(lib, "curl_multi_init", api.multi_init) &&
                  resolve(lib, "curl_multi_cleanup", api.multi_cleanup) &&
                  resolve(lib, "curl_multi_add_handle", api.multi_add_handle) &&
                  resolve(lib, "curl_multi_remove_handle", api.multi_remove_handle) &&
                  resolve(lib, "curl_multi_perform", api.multi_perform) &&
                  resolve(lib, "curl_multi_info_read", api.multi_info_read) &&
                  resolve(lib, "curl_multi_poll", api.multi_poll) &&
                  resolve(lib, "curl_multi_wakeup", api.multi_wakeup);
  if (!ok) return std::unexpected(NewError("cannot load libcurl: a function is missing"));
  if (api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    return std::unexpected(NewError("cannot initialise libcurl"));
  }
  return &api;
}

}  // namespace

Result<const CurlApi*> curlApi() {
  // A failure is kept as well: if the library was missing on the first call, later calls return
  // the same error without another dlopen.
  static const Result<const CurlApi*> api = load();
  return api;
}

}  // namespace ostrim::httpclient
