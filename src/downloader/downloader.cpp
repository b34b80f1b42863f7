/*
 * Keeps the downloader's fixed header and error values as function-local statics, each built once
 * on first call, even with several threads, and then returned by reference to the same object.
 */
#include "downloader/downloader.h"

#include "downloader/request_header_settings.h"

namespace ostrim::downloader {

const Header& fixedRequestHeaders() {
  static const Header h{{std::string(settings::kRequestHeaderName),
                         {std::string(settings::kRequestHeaderValue)}}};
  return h;
}

const Error& ErrInvalidEtag() {
  static const Error e = NewError("invalid etag");
  return e;
}

const Error& ErrNotFound() {
  static const Error e = NewError("not found");
  return e;
}

const Error& skipDirSignal() {
  static const Error e = NewError("skip this directory");
  return e;
}

}  // namespace ostrim::downloader
