#pragma once
// The HTTP side of a web seed: a byte range of a torrent becomes one ranged GET per file it
// touches, each answer is checked, and the bodies are joined. It knows nothing of pieces, peers
// or choking; the web-seed peer drives it.
//
// What a server can make it hold is bounded: a body is never read past the bytes the part asked
// for, and every exchange has a deadline. Only http and https are spoken, also across redirects.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "torrent/io/io.h"
#include "torrent/log/logger.h"
#include "torrent/metainfo/info.h"
#include "torrent/segments/segments.h"
#include "torrent/typed_roaring/bitmap.h"

namespace torrent::webseed {

using ostrim::Error;

// "making requests too fast": the server answered 503.
const Error& ErrTooFast();
// "request out of file bounds": the range runs past the torrent's last file.
const Error& ErrOutOfFileBounds();

// An answer the client cannot use; its text is Msg.
class ErrBadResponse final : public ostrim::ErrorImpl {
 public:
  ErrBadResponse(std::string msg, long statusCode) : Msg(std::move(msg)), StatusCode(statusCode) {}
  std::string message() const override { return Msg; }
  std::string Msg;
  long StatusCode = 0;
};

struct RequestResult {
  std::vector<std::uint8_t> Bytes;
  Error Err;
};

// Turns the torrent name and a file's path into the URL path.
using PathEscaper = std::function<std::string(const std::vector<std::string>&)>;
// Wraps a response body before it is read (a rate limit, for instance).
using ResponseBodyWrapper = std::function<std::unique_ptr<io::Reader>(io::Reader&)>;

// Each component percent-encoded as one path segment, joined with "/".
std::string defaultPathEscaper(const std::vector<std::string>& parts);

// Whether url's scheme is http or https (in any letter case).
bool isHttpUrl(const std::string& url);

// One running request: its exchanges run on a thread of its own, which the destructor joins.
class Request {
 public:
  struct state;
  explicit Request(std::shared_ptr<state> s, std::function<void()> cancel, std::thread th);
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;
  ~Request();

  // Ends the running exchange; the result is then the cancellation error.
  void Cancel() const { cancel_(); }
  // Waits for the one result.
  RequestResult Wait();

 private:
  std::shared_ptr<state> state_;
  std::function<void()> cancel_;
  std::thread thread_;
};

// One web seed of one torrent.
struct Client {
  // The web seed's URL as listed in the torrent.
  std::string Url;
  std::string UserAgent;
  // The deadline of each HTTP exchange, from its start to the last byte wanted.
  std::chrono::milliseconds Timeout{std::chrono::seconds(60)};
  ResponseBodyWrapper responseBodyWrapper;
  PathEscaper pathEscaper;
  log::Logger logger;

  // The pieces this web seed serves: every one once the info is set, unless the URL cannot
  // serve the torrent (a multi-file torrent needs a URL ending in "/"; only http and https).
  typed_roaring::Bitmap<std::uint32_t> Pieces;

  void SetInfo(std::shared_ptr<const metainfo::Info> info);
  // Starts fetching the extent of the torrent's joined bytes.
  std::unique_ptr<Request> NewRequest(segments::Extent e) const;

  // The URL of file i of the torrent.
  std::string fileUrl(int fileIndex) const;

 private:
  std::shared_ptr<const metainfo::Info> info_;
  std::vector<metainfo::FileInfo> files_;
  segments::Index fileIndex_;
};

}  // namespace torrent::webseed
