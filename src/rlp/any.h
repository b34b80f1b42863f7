#pragma once
// Any: the dynamic value (Go's interface{}). It holds nothing (null) or a value of any type the
// encoder supports, shared and immutable. Encoding writes the held value (null gives 0xC0, the
// empty list); decoding gives the item's tree: a std::vector<Any> for a list, a
// std::vector<std::uint8_t> for a string or byte.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"
#include "rlp/fwd.h"
#include "rlp/typecache.h"

namespace ostrim::rlp {

class Any;

namespace detail {
Error writeAny(const Any& v, EncBuffer& b);
}

class Any {
 public:
  Any() = default;
  Any(std::nullptr_t) {}  // NOLINT: a null value, like a nil interface
  template <class T>
    requires(!std::same_as<std::remove_cvref_t<T>, Any> &&
             !std::same_as<std::remove_cvref_t<T>, std::nullptr_t>)
  Any(T&& value)  // NOLINT: holds any value, as an interface does
      : holder_(std::make_shared<const Holder<std::remove_cvref_t<T>>>(std::forward<T>(value))) {}

  bool IsNull() const { return !holder_; }

  // The held value when it is a T, else nullptr.
  template <class T>
  const T* Get() const {
    auto* h = dynamic_cast<const Holder<T>*>(holder_.get());
    return h ? &h->value : nullptr;
  }
  // The two forms a decoded value takes.
  const std::vector<std::uint8_t>* Bytes() const { return Get<std::vector<std::uint8_t>>(); }
  const std::vector<Any>* List() const { return Get<std::vector<Any>>(); }

  // The held value's type name ("<nil>" when null).
  std::string TypeName() const { return holder_ ? holder_->typeName() : "<nil>"; }

  static std::string_view goTypeName() { return "interface {}"; }

 private:
  friend Error detail::writeAny(const Any& v, EncBuffer& b);

  struct Base {
    virtual ~Base() = default;
    virtual Error encode(EncBuffer& b) const = 0;
    virtual std::string typeName() const = 0;
  };

  template <class T>
  struct Holder final : Base {
    template <class U>
    explicit Holder(U&& v) : value(std::forward<U>(v)) {}
    Error encode(EncBuffer& b) const override {
      if (const Error& err = detail::cachedTypeInfo<T>().writerErr) return err;
      // The dynamic value of an interface is not addressable.
      return detail::writeValue<T>(value, b, Tags{}, false);
    }
    std::string typeName() const override { return detail::typeName<T>(); }
    T value;
  };

  std::shared_ptr<const Base> holder_;
};

}  // namespace ostrim::rlp

#include "rlp/rlp.h"
