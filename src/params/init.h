#pragma once

namespace ostrim::params {

// Reads the embedded network specifications and builds the test configurations, their rules,
// the clique snapshot defaults, the protocol constants and the version text. Needs the common
// types' start-up (hex codecs, big-integer constants) done first. Idempotent and thread-safe;
// malformed built-in data ends the process with exit status 2.
void init();

}  // namespace ostrim::params
