/*
 * Walks the calling thread's stack with libbacktrace and joins the frames into one bracketed line.
 * Stack hands its Frames object through the library's void pointer to onFrame, which appends one
 * entry per usable frame.
 */
#include "common/debug/stack.h"

#include <backtrace.h>

#include <mutex>
#include <string_view>
#include <vector>

namespace ostrim::common::debug {
namespace {

backtrace_state* state() {
  // libbacktrace reads the executable's debug information once and keeps it.
  static backtrace_state* const s = backtrace_create_state(nullptr, /*threaded=*/1, nullptr, nullptr);
  return s;
}

struct Frames {
  std::vector<std::string> calls;
};

int onFrame(void* data, std::uintptr_t, const char* filename, int lineno, const char*) {
  auto* frames = static_cast<Frames*>(data);
  // Returning 0 tells libbacktrace to continue, so this frame is skipped without ending the walk.
  if (filename == nullptr || lineno <= 0) return 0;
  std::string_view file(filename);
  if (const auto slash = file.rfind('/'); slash != std::string_view::npos) file.remove_prefix(slash + 1);
  std::string call(file);
  call.push_back(':');
  call.append(std::to_string(lineno));
  frames->calls.push_back(std::move(call));
  return 0;
}

// Errors are dropped: Stack then returns the frames gathered so far, or "[]" when there are none.
void onError(void*, const char*, int) {}

}  // namespace

std::string Stack() {
  Frames frames;
  // Skip Stack itself.
  backtrace_full(state(), 1, onFrame, onError, &frames);
  std::string out = "[";
  for (std::size_t i = 0; i < frames.calls.size(); ++i) {
    if (i) out.push_back(' ');
    out.append(frames.calls[i]);
  }
  out.push_back(']');
  return out;
}

}  // namespace ostrim::common::debug
