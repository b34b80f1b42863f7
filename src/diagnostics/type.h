#pragma once
// Type handles of the diagnostics records and the provider registry through which the node
// switches its diagnostics sources on. A handle names a record type; two handles of the same type
// are equal and serve as hash-map keys. With no provider registered, a handle's context is the
// default one, which is cancelled from the start, so every record type reads as disabled.

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <typeindex>
#include <typeinfo>

#include "base/context.h"
#include "base/error.h"

namespace ostrim::diagnostics {

// What a record type handle describes: its Go-style name and size.
struct TypeDesc {
  std::string_view name;
  std::size_t size;
  std::type_index id;
};

class Type {
 public:
  explicit Type(const TypeDesc* desc) : desc_(desc) {}

  std::string_view Name() const { return desc_->name; }
  std::size_t Size() const { return desc_->size; }
  // "struct" for every record of this package.
  std::string_view Kind() const { return "struct"; }

  // The context under which the type's providers run; the cancelled default when none is
  // registered.
  ostrim::Context Context() const;
  // The error of Context(): the cancellation error for the default context.
  Error Err() const;
  bool Enabled() const { return !Err(); }

  friend bool operator==(const Type& a, const Type& b) { return a.desc_->id == b.desc_->id; }
  std::size_t hash() const { return std::hash<std::type_index>()(desc_->id); }

 private:
  const TypeDesc* desc_;
};

// The handle of record type T.
template <class T>
Type TypeOf() {
  static const TypeDesc desc{T::goTypeName(), sizeof(T), std::type_index(typeid(T))};
  return Type(&desc);
}

// A diagnostics record that knows its type handle.
class Info {
 public:
  virtual ~Info() = default;
  virtual diagnostics::Type Type() const = 0;
};

// A diagnostics source the node starts when its record type is switched on.
class Provider {
 public:
  virtual ~Provider() = default;
  virtual Error StartDiagnostics(const ostrim::Context& ctx) = 0;
};

// Makes the default context (cancelled at once) and the empty registry. Idempotent.
void init();

}  // namespace ostrim::diagnostics

template <>
struct std::hash<ostrim::diagnostics::Type> {
  std::size_t operator()(const ostrim::diagnostics::Type& t) const { return t.hash(); }
};
