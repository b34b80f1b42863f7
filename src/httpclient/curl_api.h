#pragma once
// libcurl, loaded on the first request rather than at process start: its dependency tree (TLS,
// Kerberos, LDAP, ...) costs several milliseconds of start-up that help, version and completion
// runs never need.

#include <curl/curl.h>

#include "base/error.h"

namespace ostrim::httpclient {

struct CurlApi {
  CURLcode (*global_init)(long);
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  const char* (*easy_strerror)(CURLcode);
  void (*easy_cleanup)(CURL*);
  CURLM* (*multi_init)();
  CURLMcode (*multi_cleanup)(CURLM*);
  CURLMcode (*multi_add_handle)(CURLM*, CURL*);
  CURLMcode (*multi_remove_handle)(CURLM*, CURL*);
  CURLMcode (*multi_perform)(CURLM*, int*);
  CURLMsg* (*multi_info_read)(CURLM*, int*);
  CURLMcode (*multi_poll)(CURLM*, struct curl_waitfd[], unsigned int, int, int*);
  CURLMcode (*multi_wakeup)(CURLM*);
};

// The library, loaded and globally initialised once (thread-safe); an error when it is missing.
Result<const CurlApi*> curlApi();

}  // namespace ostrim::httpclient
