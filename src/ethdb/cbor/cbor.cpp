/*
 * Converts JSON values to CBOR and back, and keeps idle encoders and decoders for reuse. A caller
 * takes an object, uses it and returns it: taking falls back to a new object when the queue is
 * empty, and returning destroys the object when the queue is full. Decoding sends the parser's
 * events through a depth counter into the library's own tree builder. The queues are shared by the
 * whole process and lock themselves, but a taken object belongs to its holder alone.
 */
#include "ethdb/cbor/cbor.h"

#include "log/root.h"

namespace ostrim::ethdb::cbor {

std::span<const std::uint8_t> Encoder::encode(const nlohmann::json& v) {
  // to_cbor appends, so the previous value's bytes must go first; clear() keeps the capacity,
  // which is the point of reuse. The returned span looks into buf_, so copy the bytes before
  // giving the encoder back, or its next user may overwrite them.
  buf_.clear();
  nlohmann::json::to_cbor(v, buf_);
  return buf_;
}

namespace {

// The reader descends once per nesting level: refusing deep input keeps the stack bounded.
constexpr std::size_t kMaxDepth = 512;

// Builds the value as the library's own reader does, stopping at kMaxDepth.
class DepthLimitedSax {
 public:
  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;

  // With exceptions off, the builder records a parse error and returns false instead of throwing.
  explicit DepthLimitedSax(nlohmann::json& out) : dom_(out, /*allow_exceptions=*/false) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(number_float_t v, const string_t& s) { return dom_.number_float(v, s); }
  bool string(string_t& v) { return dom_.string(v); }
  bool binary(binary_t& v) { return dom_.binary(v); }
  // enter() comes first: when it refuses, the builder never sees the container, and the false
  // result stops the parser.
  bool start_object(std::size_t n) { return enter() && dom_.start_object(n); }
  bool key(string_t& k) { return dom_.key(k); }
  bool end_object() { return leave() && dom_.end_object(); }
  bool start_array(std::size_t n) { return enter() && dom_.start_array(n); }
  bool end_array() { return leave() && dom_.end_array(); }
  bool parse_error(std::size_t pos, const std::string& tok, const nlohmann::detail::exception& e) {
    failed_ = true;
    return dom_.parse_error(pos, tok, e);
  }
  bool failed() const { return failed_ || dom_.is_errored(); }

 private:
  bool enter() {
    // depth_ counts the containers now open: the 512th nested level is accepted, the 513th
    // refused.
    if (++depth_ > kMaxDepth) {
      failed_ = true;
      return false;
    }
    return true;
  }
  bool leave() {
    --depth_;
    return true;
  }

  nlohmann::detail::json_sax_dom_parser<nlohmann::json> dom_;
  std::size_t depth_ = 0;
  bool failed_ = false;
};

}  // namespace

Result<nlohmann::json> Decoder::decode(std::span<const std::uint8_t> data) {
  nlohmann::json v;
  DepthLimitedSax sax(v);
  bool ok = false;
  // Turning off the builder's exceptions does not cover everything, a failed allocation for one,
  // so whatever is thrown also ends as an error result.
  try {
    ok = nlohmann::json::sax_parse(data.begin(), data.end(), &sax,
                                   nlohmann::json::input_format_t::cbor, /*strict=*/true);
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok || sax.failed()) return std::unexpected(NewError("cbor: malformed input"));
  return v;
}

const log::LoggerPtr& logger() {
  static const log::LoggerPtr l = log::New("package", "cbor");
  return l;
}

BoundedQueue<std::unique_ptr<Encoder>>& encoderQueue() {
  static BoundedQueue<std::unique_ptr<Encoder>> q(kPoolCapacity);
  return q;
}

BoundedQueue<std::unique_ptr<Decoder>>& decoderQueue() {
  static BoundedQueue<std::unique_ptr<Decoder>> q(kPoolCapacity);
  return q;
}

std::unique_ptr<Encoder> takeEncoder() {
  // An idle encoder keeps its grown buffer, so its next values may need no allocation.
  if (auto e = encoderQueue().tryPop()) return std::move(*e);
  return std::make_unique<Encoder>();
}

void returnEncoder(std::unique_ptr<Encoder> e) {
  // A null must not enter the queue, since takeEncoder would hand it out as if it were an encoder.
  if (e) (void)encoderQueue().tryPush(std::move(e));
}

std::unique_ptr<Decoder> takeDecoder() {
  if (auto d = decoderQueue().tryPop()) return std::move(*d);
  return std::make_unique<Decoder>();
}

void returnDecoder(std::unique_ptr<Decoder> d) {
  if (d) (void)decoderQueue().tryPush(std::move(d));
}

void init() {
  (void)logger();
  (void)decoderQueue();
  (void)encoderQueue();
}

}  // namespace ostrim::ethdb::cbor
