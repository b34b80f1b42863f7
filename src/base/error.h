#pragma once
// Error values: a cheap shared handle to an immutable error. Well-known errors are singletons
// compared by identity; wrapping keeps the cause so callers can still recognise it.

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ostrim {

class Error;

// Base of every error type. Custom error types derive from it and are reached through As<T>.
class ErrorImpl {
 public:
  virtual ~ErrorImpl() = default;
  virtual std::string message() const = 0;
  // The errors this one wraps, outermost first (Go's Unwrap).
  virtual std::vector<Error> unwrap() const;
  // Lets a type declare itself equal to a target that is not the same object (Go's Is method).
  virtual bool is(const Error& target) const;
};

class Error {
 public:
  Error() = default;
  Error(std::nullptr_t) {}
  explicit Error(std::shared_ptr<const ErrorImpl> impl) : impl_(std::move(impl)) {}

  // True when an error is present.
  explicit operator bool() const { return impl_ != nullptr; }
  // The error text; "<nil>" for no error.
  std::string message() const;
  const ErrorImpl* get() const { return impl_.get(); }

  // Identity: the same error value (a sentinel compared with itself).
  friend bool operator==(const Error& a, const Error& b) { return a.impl_ == b.impl_; }

  static std::string_view goTypeName();

 private:
  std::shared_ptr<const ErrorImpl> impl_;
};

template <class T>
using Result = std::expected<T, Error>;

// An error with a fixed text (Go's errors.New). Each call makes a distinct identity.
Error NewError(std::string text);

// Wraps `cause` under `text`: message() is `text`, and Is/As see through to `cause`.
Error WrapError(std::string text, std::vector<Error> causes);

// The errors directly wrapped by err.
std::vector<Error> Unwrap(const Error& err);

// Whether err or anything it wraps is target.
bool Is(const Error& err, const Error& target);

// The first error in err's chain whose type is T, or nullptr.
template <class T>
const T* As(const Error& err) {
  if (!err) return nullptr;
  if (auto* p = dynamic_cast<const T*>(err.get())) return p;
  for (const Error& inner : err.get()->unwrap()) {
    if (auto* p = As<T>(inner)) return p;
  }
  return nullptr;
}

template <class T, class... Args>
Error MakeError(Args&&... args) {
  return Error(std::make_shared<const T>(std::forward<Args>(args)...));
}

// Unwraps an Error-carrying Result in a Go-like way: the error, or nil.
template <class T>
Error ErrorOf(const Result<T>& r) {
  return r ? Error() : r.error();
}

}  // namespace ostrim
