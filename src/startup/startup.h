#pragma once

namespace ostrim {

// Runs every library's start-up work once, in dependency order. Call it first thing in main.
void startup();

}  // namespace ostrim
