#include "startup/startup.h"

#include "common/dbg/dbg.h"
#include "diagnostics/type.h"
#include "log/root.h"

namespace ostrim {

// The libraries' start-up work, each step after the ones whose results it reads: logging and
// metrics, then the common types and their switches, then the diagnostics registry.
void startup() {
  log::init();
  common::dbg::init();
  diagnostics::init();
}

}  // namespace ostrim
