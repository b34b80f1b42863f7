#pragma once
// The process-wide root logger, the two standard stream handlers, and the package-level logging
// functions that write on the root.

#include "log/logger.h"

namespace ostrim::log {

// Builds the standard handlers (coloured where the stream is a terminal) and the root logger,
// whose handler passes warn and more severe records to standard output. Idempotent; the functions
// below call it themselves, so logging before start-up is safe.
void init();

// The root logger.
const LoggerPtr& Root();

// Stream handlers on standard output and standard error, in the terminal format.
HandlerPtr StdoutStreamHandler();
HandlerPtr StderrStreamHandler();

// A child of the root with the given context.
template <class... A>
LoggerPtr New(const A&... ctx) {
  return Root()->New(ctx...);
}

template <class... A>
void Trace(Message msg, const A&... ctx) { Root()->write(LvlTrace, msg, ctx...); }
template <class... A>
void Debug(Message msg, const A&... ctx) { Root()->write(LvlDebug, msg, ctx...); }
template <class... A>
void Info(Message msg, const A&... ctx) { Root()->write(LvlInfo, msg, ctx...); }
template <class... A>
void Warn(Message msg, const A&... ctx) { Root()->write(LvlWarn, msg, ctx...); }
template <class... A>
void Error(Message msg, const A&... ctx) { Root()->write(LvlError, msg, ctx...); }

}  // namespace ostrim::log
