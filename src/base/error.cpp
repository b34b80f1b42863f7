/*
 * Supplies the two general kinds of error, plain text and text with causes, and the search that
 * recognises a wrapped error by identity or by its own is().
 */
#include "base/error.h"

#include <utility>

namespace ostrim {

std::vector<Error> ErrorImpl::unwrap() const { return {}; }
bool ErrorImpl::is(const Error&) const { return false; }

std::string Error::message() const { return impl_ ? impl_->message() : std::string("<nil>"); }

std::string_view Error::goTypeName() { return "*errors.errorString"; }

namespace {

class TextError final : public ErrorImpl {
 public:
  explicit TextError(std::string text) : text_(std::move(text)) {}
  std::string message() const override { return text_; }

 private:
  std::string text_;
};

class WrappedError final : public ErrorImpl {
 public:
  WrappedError(std::string text, std::vector<Error> causes)
      : text_(std::move(text)), causes_(std::move(causes)) {}
  std::string message() const override { return text_; }
  std::vector<Error> unwrap() const override { return causes_; }

 private:
  std::string text_;
  std::vector<Error> causes_;
};

}  // namespace

Error NewError(std::string text) { return MakeError<TextError>(std::move(text)); }

Error WrapError(std::string text, std::vector<Error> causes) {
  return MakeError<WrappedError>(std::move(text), std::move(causes));
}

std::vector<Error> Unwrap(const Error& err) {
  return err ? err.get()->unwrap() : std::vector<Error>{};
}

bool Is(const Error& err, const Error& target) {
  // An absent error matches only another absent one; past this test get() is not null on either
  // side.
  if (!err || !target) return err == target;
  if (err == target || err.get()->is(target)) return true;
  // Causes are searched depth first, in order. An absent cause is harmless: against a present
  // target the recursive call returns false.
  for (const Error& inner : err.get()->unwrap()) {
    if (Is(inner, target)) return true;
  }
  return false;
}

}  // namespace ostrim
