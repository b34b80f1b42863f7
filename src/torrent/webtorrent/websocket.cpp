#include "torrent/webtorrent/websocket.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <array>
#include <atomic>
#include <mutex>

#include "base/format.h"
#include "torrent/io/io.h"

namespace torrent::webtorrent::websocket {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ws = boost::beast::websocket;
using boost::system::error_code;

// The stream's timer must be made on some executor; this one never runs, as no Beast timer is
// used: the connection's deadlines and Close are what wake a blocked call.
asio::io_context& idleContext() {
  static asio::io_context ctx;
  return ctx;
}

// The engine's blocking connection as Beast's synchronous stream. Every call on the Beast stream
// is made holding opMu; a read gives it up while it waits on the socket, so that writers (and
// Close) go ahead beside a reader blocked on a quiet tracker. Beast's state is thus only ever
// touched by one thread at a time, and frames from different threads never interleave.
class connStream {
 public:
  using executor_type = asio::io_context::executor_type;

  connStream(net::ConnPtr c, std::mutex& opMu) : conn_(std::move(c)), opMu_(opMu) {}

  executor_type get_executor() { return idleContext().get_executor(); }
  net::Conn& conn() { return *conn_; }

  // Set (under opMu) by Close, so that Beast's wait for the peer's close frame ends at once.
  std::atomic<bool> closing{false};
  // The connection's own error behind the last failed call, reported in place of Beast's code.
  Error readErr, writeErr;
  void clearErrors() {
    readErr = {};
    writeErr = {};
  }

  template <class MutableBuffers>
  std::size_t read_some(const MutableBuffers& buffers, error_code& ec) {
    ec = {};
    auto it = asio::buffer_sequence_begin(buffers);
    const auto end = asio::buffer_sequence_end(buffers);
    while (it != end && asio::mutable_buffer(*it).size() == 0) ++it;
    if (it == end) return 0;
    if (closing.load()) return fail(readErr, net::ErrClosed(), ec);
    const asio::mutable_buffer b(*it);
    opMu_.unlock();
    const io::IoResult r = conn_->Read(std::span(static_cast<std::uint8_t*>(b.data()), b.size()));
    opMu_.lock();
    if (r.n > 0) return r.n;
    return fail(readErr, r.err ? r.err : io::ErrNoProgress(), ec);
  }

  template <class ConstBuffers>
  std::size_t write_some(const ConstBuffers& buffers, error_code& ec) {
    ec = {};
    // A frame comes as its header and payload: one write keeps them in one TLS record.
    scratch_.clear();
    for (auto it = asio::buffer_sequence_begin(buffers); it != asio::buffer_sequence_end(buffers); ++it) {
      const asio::const_buffer b(*it);
      const auto* p = static_cast<const std::uint8_t*>(b.data());
      scratch_.insert(scratch_.end(), p, p + b.size());
    }
    if (scratch_.empty()) return 0;
    const io::IoResult r = conn_->Write(scratch_);
    if (r.err) return fail(writeErr, r.err, ec);
    return scratch_.size();
  }

  template <class MutableBuffers>
  std::size_t read_some(const MutableBuffers& buffers) {
    error_code ec;
    const std::size_t n = read_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }
  template <class ConstBuffers>
  std::size_t write_some(const ConstBuffers& buffers) {
    error_code ec;
    const std::size_t n = write_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }

  // Ending the WebSocket connection ends the connection under it: no waiting for the peer's end.
  friend void teardown(beast::role_type, connStream& s, error_code& ec) {
    ec = {};
    (void)s.conn_->Close();
  }

 private:
  static std::size_t fail(Error& slot, Error err, error_code& ec) {
    ec = ostrim::Is(err, io::ErrEOF()) ? asio::error::make_error_code(asio::error::eof)
                                       : asio::error::make_error_code(asio::error::connection_aborted);
    slot = std::move(err);
    return 0;
  }

  net::ConnPtr conn_;
  std::mutex& opMu_;
  std::vector<std::uint8_t> scratch_;
};

// What each breach is called; the close status Beast sends with it is its own.
struct breachName {
  ws::error code;
  const char* text;
};
constexpr std::array breachNames{
    breachName{ws::error::bad_reserved_bits, "websocket: reserved bits set in frame"},
    breachName{ws::error::bad_opcode, "websocket: reserved opcode"},
    breachName{ws::error::bad_masked_frame, "websocket: masked frame from server"},
    breachName{ws::error::bad_unmasked_frame, "websocket: unmasked frame"},
    breachName{ws::error::bad_control_size, "websocket: control frame payload over 125 bytes"},
    breachName{ws::error::bad_control_fragment, "websocket: fragmented control frame"},
    breachName{ws::error::bad_continuation, "websocket: continuation frame without a message"},
    breachName{ws::error::bad_data_frame, "websocket: new message inside a fragmented one"},
    breachName{ws::error::bad_size, "websocket: frame length not in its shortest form"},
    breachName{ws::error::bad_frame_payload, "websocket: text message is not UTF-8"},
    breachName{ws::error::bad_close_size, "websocket: close frame with a one-byte payload"},
    breachName{ws::error::bad_close_code, "websocket: close frame with an invalid status"},
    breachName{ws::error::bad_close_payload, "websocket: close reason is not UTF-8"},
    breachName{ws::error::bad_http_version, "websocket: bad handshake: not HTTP/1.1"},
    breachName{ws::error::no_connection, "websocket: bad handshake: not an upgrade to websocket"},
    breachName{ws::error::no_connection_upgrade, "websocket: bad handshake: not an upgrade to websocket"},
    breachName{ws::error::no_upgrade, "websocket: bad handshake: not an upgrade to websocket"},
    breachName{ws::error::no_upgrade_websocket, "websocket: bad handshake: not an upgrade to websocket"},
    breachName{ws::error::no_sec_accept, "websocket: bad handshake: Sec-WebSocket-Accept does not match the key"},
    breachName{ws::error::bad_sec_accept, "websocket: bad handshake: Sec-WebSocket-Accept does not match the key"},
};

}  // namespace

struct Conn::impl {
  impl(net::ConnPtr c, std::size_t maxMessageSize) : stream(std::move(c), opMu), maxMessageSize(maxMessageSize) {
    stream.read_message_max(maxMessageSize);
    stream.auto_fragment(false);
    stream.write_buffer_bytes(16 << 10);
    stream.text(true);
  }

  connStream& next() { return stream.next_layer(); }

  // The error for a failed call: the breach Beast found, else the connection's own failure under
  // it (its read side first: a reader's writes are only its answers).
  Error failure(const error_code& ec) {
    const Error& ioErr = next().readErr ? next().readErr : next().writeErr;
    if (ec == ws::error::closed) {
      const int status = stream.reason().code == ws::close_code::none ? 1005 : stream.reason().code;
      return ostrim::Errorf("websocket: closed by peer (status %d)", status);
    }
    if (ec == ws::error::message_too_big) return ostrim::Errorf("websocket: message larger than %d bytes", maxMessageSize);
    if (ec == beast::http::error::header_limit || ec == beast::http::error::buffer_overflow) {
      return ostrim::NewError("websocket: handshake response too long");
    }
    for (const auto& b : breachNames) {
      if (ec == b.code) return ostrim::NewError(b.text);
    }
    if (ioErr) return ioErr;
    // Beast refuses calls on a connection that has already ended.
    if (ec == asio::error::operation_aborted) return net::ErrClosed();
    return ostrim::Errorf("websocket: %s", ec.message());
  }

  std::mutex opMu;
  ws::stream<connStream, false> stream;
  const std::size_t maxMessageSize;
  std::mutex closeMu;
  bool closeSent = false;  // under closeMu
};

Conn::Conn(net::ConnPtr c, std::size_t maxMessageSize) : impl_(std::make_unique<impl>(std::move(c), maxMessageSize)) {}

Conn::~Conn() = default;

Error Conn::Handshake(const std::string& host, const std::string& target, const Headers& headers) {
  for (const auto& [k, v] : headers) {
    if (k.find_first_of("\r\n:") != std::string::npos || v.find_first_of("\r\n") != std::string::npos) {
      return ostrim::Errorf("websocket: bad header %q", k);
    }
  }
  std::lock_guard l(impl_->opMu);
  auto& s = impl_->stream;
  s.set_option(ws::stream_base::decorator([headers](ws::request_type& req) {
    req.erase(beast::http::field::user_agent);
    for (const auto& [k, v] : headers) req.insert(k, v);
  }));
  ws::response_type res;
  error_code ec;
  impl_->next().clearErrors();
  s.handshake(res, host, target, ec);
  if (ec == ws::error::upgrade_declined) {
    return ostrim::Errorf("websocket: bad handshake: %d %s", res.result_int(), std::string_view(res.reason()));
  }
  if (ec) return impl_->failure(ec);
  // Nothing was offered: a server that picks either speaks something else.
  for (const auto field : {beast::http::field::sec_websocket_extensions, beast::http::field::sec_websocket_protocol}) {
    if (res.count(field) != 0) return ostrim::Errorf("websocket: server chose %s we did not offer", std::string_view(beast::http::to_string(field)));
  }
  return {};
}

Result<std::string> Conn::ReadMessage() {
  std::string msg;
  std::lock_guard l(impl_->opMu);
  auto buf = asio::dynamic_buffer(msg);
  impl_->next().clearErrors();
  error_code ec;
  impl_->stream.read(buf, ec);
  if (!ec) return msg;
  return std::unexpected(impl_->failure(ec));
}

Error Conn::WriteText(std::string_view text) {
  {
    std::lock_guard c(impl_->closeMu);
    if (impl_->closeSent) return ostrim::NewError("websocket: close sent");
  }
  std::lock_guard l(impl_->opMu);
  impl_->next().clearErrors();
  error_code ec;
  impl_->stream.write(asio::buffer(text.data(), text.size()), ec);
  return ec ? impl_->failure(ec) : Error{};
}

Error Conn::WritePing() {
  std::lock_guard l(impl_->opMu);
  impl_->next().clearErrors();
  error_code ec;
  impl_->stream.ping({}, ec);
  return ec ? impl_->failure(ec) : Error{};
}

Error Conn::Close() {
  {
    std::lock_guard c(impl_->closeMu);
    if (impl_->closeSent) return impl_->next().conn().Close();
    impl_->closeSent = true;
  }
  // The close frame is a courtesy: a writer stuck on a stalled peer must not hold up the close.
  std::unique_lock l(impl_->opMu, std::try_to_lock);
  if (l.owns_lock()) {
    impl_->next().closing = true;
    impl_->next().conn().SetWriteDeadline(net::Clock::now() + std::chrono::seconds(1));
    error_code ec;
    impl_->stream.close(ws::close_code::normal, ec);
  }
  return impl_->next().conn().Close();
}

}  // namespace torrent::webtorrent::websocket
