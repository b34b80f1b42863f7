#include "startup/startup.h"

namespace ostrim {

void startup() {}

}  // namespace ostrim
