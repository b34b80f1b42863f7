#pragma once

namespace ostrim::eth::ethconfig::estimate {

// The number of processors this process may run on at once (its CPU affinity set); the number of
// online processors when the set cannot be read. At least 1.
int UsableProcessors();

}  // namespace ostrim::eth::ethconfig::estimate
