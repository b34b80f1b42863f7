#pragma once

namespace ostrim::hexutility {

// Makes the package's error values; idempotent and thread-safe. Nothing else depends on order.
void init();

}  // namespace ostrim::hexutility
