#pragma once
// The two failure callbacks installed on every library context. The library calls them only for
// misuse or a broken internal invariant, which no well-formed input reaches, so both end the
// process.

namespace ostrim::secp256k1 {

// Fatal "illegal argument: " followed by the library's message.
[[noreturn]] void illegalArgumentCallback(const char* msg, void* data);
// Fatal "internal error: " followed by the library's message.
[[noreturn]] void internalErrorCallback(const char* msg, void* data);

}  // namespace ostrim::secp256k1
