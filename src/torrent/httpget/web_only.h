#pragma once
// The curl settings every engine request that fetches from the web shares: http and https only,
// redirects included (a redirect must never reach file:// or another protocol), a bounded redirect
// chain, and no signals (requests run on engine threads).

#include <curl/curl.h>

namespace torrent::httpget {

inline void restrictToWeb(CURL* c) {
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
}

}  // namespace torrent::httpget
