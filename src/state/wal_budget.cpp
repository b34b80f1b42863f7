/*
 * Settles the WAL collector's memory budget once per process, from the default or the environment,
 * and gives that value to every caller.
 */
#include "state/wal_budget.h"

#include <cstdlib>

#include "base/fatal.h"
#include "state/metrics.h"

namespace ostrim::state {
namespace {

common::datasize::ByteSize budget() {
  // Whichever of init() and WALCollectorRAM() runs first does this work; later changes to the
  // variable are not seen.
  static const common::datasize::ByteSize v = [] {
    (void)Metrics();
    common::datasize::ByteSize b = kDefaultWALCollectorRAM;
    Result<std::optional<common::datasize::ByteSize>> env =
        walCollectorRamFromEnv(std::getenv(kWALCollectorRAMEnv));
    if (!env) fatal(env.error().message());
    if (*env) b = **env;
    return b;
  }();
  return v;
}

}  // namespace

Result<std::optional<common::datasize::ByteSize>> walCollectorRamFromEnv(const char* value) {
  if (value == nullptr || *value == '\0') return std::nullopt;
  Result<common::datasize::ByteSize> size = common::datasize::Parse(value);
  if (!size) return std::unexpected(size.error());
  return *size;
}

common::datasize::ByteSize WALCollectorRAM() { return budget(); }

void init() { (void)budget(); }

}  // namespace ostrim::state
