#include "updater/Delay.h"

#include <chrono>

#include "vcl/Forms.h"

namespace updater {

void Delay(std::int32_t milliseconds) noexcept
{
    // Steady: neither midnight nor a change of the system's clock shortens or stretches it.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    std::int64_t left = milliseconds > 0 ? milliseconds : 0;
    for (;;) {
        vcl::WaitForMessage(static_cast<DWORD>(left));
        const std::int64_t elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        if (elapsed >= milliseconds) return;  // what came since the last dispatch stays queued
        vcl::Application().ProcessMessages();
        // Measured before the dispatch: its time is not taken off the next sleep.
        left = milliseconds - elapsed;
    }
}

}  // namespace updater
