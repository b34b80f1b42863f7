/*
 * Flushes stdout first because _exit skips stdio's own flushing, then writes the message line.
 */
#include "base/fatal.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace ostrim {

void fatal(std::string_view msg) {
  std::fflush(stdout);
  std::string line(msg);
  line.push_back('\n');
  writeAll(stderr, line);
  _exit(2);
}

}  // namespace ostrim
