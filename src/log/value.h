#pragma once
// Context values: whatever a caller logs next to a message. A value keeps its kind (text,
// number, float, time, error, level, ...) so that each format can render it in its own way.

#include <chrono>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "base/error.h"
#include "base/format.h"
#include "base/json.h"
#include "base/json_decode.h"
#include "log/lvl.h"
#include "log/time.h"

namespace ostrim::log {

class Value;
struct Ctx;
class Lazy;

// Appends one value as the standard JSON encoder writes it; fails for a value no JSON form
// exists for (a NaN or infinite float, an unevaluated lazy value).
Error appendJsonValue(JsonWriter& w, const Value& v);

// A value of a type the logger does not know by itself: it renders through the type's Go-style
// formatting hook, and its text form (if it has one) stands for it in the formats.
class AnyValue {
 public:
  virtual ~AnyValue() = default;
  virtual void format(FmtState& s) const = 0;
  virtual std::string_view typeName() const = 0;
  // Whether the value has a text form of its own (a String() member).
  virtual bool hasText() const = 0;
  virtual std::string text() const = 0;
  // Whether the type shows its public members (a JSON field table or a Boost.Describe
  // description), so that JSON writes it as an object of them.
  virtual bool isRecord() const = 0;
  // Writes that object; fails for a member no JSON form exists for.
  virtual Error appendJsonObject(JsonWriter& w) const = 0;
};

namespace value_detail {

template <class M>
Error appendJsonOf(JsonWriter& w, const M& m);

template <class T>
concept JsonVisibleRecord = json_detail::JsonRecord<T> && !GoStringer<T>;

template <JsonVisibleRecord T>
Error appendJsonMembers(JsonWriter& w, const T& v) {
  static constexpr auto fields = json_detail::fieldsOf<T>();
  Error err;
  w.beginObject();
  std::apply(
      [&](const auto&... f) {
        ((err ? (void)0 : (w.key(f.key), (void)(err = appendJsonOf(w, v.*(f.member))))), ...);
      },
      fields);
  w.endObject();
  return err;
}

// A member's JSON form: byte strings as base64, other lists as arrays, records as objects of
// their members, anything else as the log value it makes.
template <class M>
Error appendJsonOf(JsonWriter& w, const M& m) {
  if constexpr (std::same_as<M, std::vector<std::uint8_t>>) {
    return appendJsonValue(w, Value(m));
  } else if constexpr (json_detail::IsVector<M>::value || json_detail::IsStdArray<M>::value) {
    w.beginArray();
    for (const auto& e : m) {
      if (Error err = appendJsonOf(w, e)) return err;
    }
    w.endArray();
    return {};
  } else if constexpr (json_detail::IsOptional<M>::value) {
    if (!m) {
      w.null();
      return {};
    }
    return appendJsonOf(w, *m);
  } else if constexpr (JsonVisibleRecord<M>) {
    return appendJsonMembers(w, m);
  } else if constexpr (std::constructible_from<Value, const M&>) {
    return appendJsonValue(w, Value(m));
  } else {
    w.null();
    return NewError(Sprintf("json: unsupported type: %s", json_detail::typeName<M>()));
  }
}

template <class T>
inline constexpr bool kIsStdFunction = false;
template <class R, class... A>
inline constexpr bool kIsStdFunction<std::function<R(A...)>> = true;

template <class T>
class AnyOf final : public AnyValue {
 public:
  explicit AnyOf(T v) : v_(std::move(v)) {}
  void format(FmtState& s) const override {
    const FmtArg a = makeFmtArg(v_);
    FmtState inner(s.out, s.spec, &a);
    a.format(inner, a.ptr);
  }
  std::string_view typeName() const override { return fmt_detail::typeNameOf<T>(); }
  bool hasText() const override { return GoStringer<T>; }
  std::string text() const override {
    if constexpr (GoStringer<T>) {
      return v_.String();
    } else {
      return {};
    }
  }
  bool isRecord() const override { return JsonVisibleRecord<T>; }
  Error appendJsonObject(JsonWriter& w) const override {
    if constexpr (JsonVisibleRecord<T>) {
      return appendJsonMembers(w, v_);
    } else {
      (void)w;
      return NewError(Sprintf("json: unsupported type: %s", typeName()));
    }
  }

 private:
  T v_;
};

}  // namespace value_detail

// Byte strings: printed as a list of numbers, encoded as base64 in JSON.
struct Bytes {
  std::vector<std::uint8_t> data;
  friend bool operator==(const Bytes&, const Bytes&) = default;
};

class Value {
 public:
  enum class Kind : std::uint8_t {
    Null, String, Int, Uint, Float32, Float64, Bool, Time, Error, Lvl, Bytes, Lazy, Ctx, Array,
    Other,
  };
  using Array = std::vector<Value>;

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  // A C++ char is text, as in the formatter.
  Value(char c) : v_(std::in_place_index<1>, 1, c) {}
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  Value(T i) {
    if constexpr (std::is_signed_v<T>) {
      v_.template emplace<2>(static_cast<std::int64_t>(i));
    } else {
      v_.template emplace<3>(static_cast<std::uint64_t>(i));
    }
  }
  Value(float f) : v_(std::in_place_index<4>, f) {}
  Value(double f) : v_(std::in_place_index<5>, f) {}
  // A null C string is a null value.
  Value(const char* s) {
    if (s) v_.emplace<1>(s);
  }
  Value(std::string_view s) : v_(std::in_place_index<1>, s) {}
  Value(const std::string& s) : v_(std::in_place_index<1>, s) {}
  Value(std::string&& s) : v_(std::in_place_index<1>, std::move(s)) {}
  // No error is a null value.
  Value(const ostrim::Error& e) {
    if (e) v_.emplace<8>(e);
  }
  Value(Lvl l) : v_(l) {}
  Value(const log::Time& t) : v_(t) {}
  template <class Duration>
  Value(std::chrono::time_point<std::chrono::system_clock, Duration> t)
      : v_(log::Time::Local(std::chrono::time_point_cast<std::chrono::nanoseconds>(t))) {}
  Value(Bytes b) : v_(std::move(b)) {}
  Value(const std::vector<std::uint8_t>& b) : v_(Bytes{b}) {}
  Value(Lazy l);
  Value(Ctx c);
  Value(Array a) : v_(std::make_shared<const Array>(std::move(a))) {}
  // Any other type with Go-style formatting (a goFormat hook or a String() member).
  template <class T>
    requires(!std::is_pointer_v<T> && !std::is_array_v<T> && !std::is_arithmetic_v<T> &&
             !std::same_as<T, Value> &&
             // Types with a constructor of their own are named before the hook test: asking
             // whether goFormat(const Value&) takes them would ask this constraint again.
             !std::same_as<T, log::Time> && !std::same_as<T, Lvl> && !std::same_as<T, Bytes> &&
             !std::same_as<T, Lazy> && !std::same_as<T, Ctx> && !std::same_as<T, Array> &&
             !std::convertible_to<const T&, std::string_view> &&
             !std::convertible_to<const T&, const ostrim::Error&> &&
             (GoStringer<T> || fmt_detail::HasHook<T>))
  Value(const T& v) : v_(std::shared_ptr<const AnyValue>(std::make_shared<value_detail::AnyOf<T>>(v))) {}

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool isNull() const { return kind() == Kind::Null; }
  bool isString() const { return kind() == Kind::String; }

  const std::string& str() const { return std::get<1>(v_); }
  std::int64_t i64() const { return std::get<2>(v_); }
  std::uint64_t u64() const { return std::get<3>(v_); }
  float f32() const { return std::get<4>(v_); }
  double f64() const { return std::get<5>(v_); }
  bool boolean() const { return std::get<6>(v_); }
  const log::Time& time() const { return std::get<7>(v_); }
  const ostrim::Error& error() const { return std::get<8>(v_); }
  Lvl lvl() const { return std::get<9>(v_); }
  const Bytes& bytes() const { return std::get<10>(v_); }
  const Lazy& lazy() const { return *std::get<11>(v_); }
  const Ctx& ctx() const { return *std::get<12>(v_); }
  const Array& array() const { return *std::get<13>(v_); }
  const AnyValue& other() const { return *std::get<14>(v_); }

 private:
  std::variant<std::monostate, std::string, std::int64_t, std::uint64_t, float, double, bool,
               log::Time, ostrim::Error, Lvl, Bytes, std::shared_ptr<const Lazy>,
               std::shared_ptr<const Ctx>, std::shared_ptr<const Array>,
               std::shared_ptr<const AnyValue>>
      v_;
};

// A map of context pairs. Given as the only context argument of a logging call or of New, it
// stands for its pairs (in the map's own order); among other arguments it is one plain value.
struct Ctx : std::unordered_map<std::string, Value> {
  using unordered_map::unordered_map;
};

// A context value computed only when a record is handled (and not at all when it is dropped
// before reaching a lazy handler). The function takes no arguments; a std::tuple or std::pair
// result stands for several values, which become one array value.
class Lazy {
 public:
  // No function: evaluation fails.
  Lazy() = default;
  template <class F>
    requires(!std::same_as<std::remove_cvref_t<F>, Lazy>)
  explicit Lazy(F f) {
    if constexpr (std::is_pointer_v<F> || std::is_member_pointer_v<F> ||
                  value_detail::kIsStdFunction<F>) {
      if (!f) return;
    }
    if constexpr (!std::is_invocable_v<F&>) {
      shape_ = Shape::TakesArgs;
      id_ = std::make_shared<F>(std::move(f));
    } else if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
      shape_ = Shape::NoResult;
      id_ = std::make_shared<F>(std::move(f));
    } else {
      auto holder = std::make_shared<F>(std::move(f));
      id_ = holder;
      shape_ = Shape::Func;
      fn_ = [holder]() -> Value { return toValue((*holder)()); };
    }
  }

  // The computed value (an array for several results), or why the function cannot be called.
  Result<Value> evaluate() const;

 private:
  enum class Shape : std::uint8_t { None, Func, TakesArgs, NoResult };

  template <class R>
  static Value toValue(R&& r) {
    using D = std::remove_cvref_t<R>;
    if constexpr (requires { std::tuple_size<D>::value; } && !std::is_array_v<D> &&
                  !requires { typename D::value_type; }) {
      return std::apply(
          [](auto&&... xs) { return Value(Value::Array{Value(std::forward<decltype(xs)>(xs))...}); },
          std::forward<R>(r));
    } else {
      return Value(std::forward<R>(r));
    }
  }

  Shape shape_ = Shape::None;
  std::function<Value()> fn_;
  std::shared_ptr<const void> id_;  // identifies the function in error texts
};

inline Value::Value(Lazy l) : v_(std::make_shared<const Lazy>(std::move(l))) {}
inline Value::Value(Ctx c) : v_(std::make_shared<const Ctx>(std::move(c))) {}

// Go-style rendering of any value (%v, %+v, %s, %d ...).
void goFormat(FmtState& s, const Value& v);

}  // namespace ostrim::log
