// The updater's one wait.
#pragma once

#include <cstdint>

namespace updater {

// Blocks the calling thread for at least `milliseconds` (> 0) on a steady clock, dispatching
// the thread's messages each time a posted or sent message wakes it while time remains.
void Delay(std::int32_t milliseconds) noexcept;

}  // namespace updater
