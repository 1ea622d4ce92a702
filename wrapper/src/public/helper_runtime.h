#pragma once

#include <string>

namespace com::quandrel::veltor::wrapper {

// The helper-mode runtime (one per library load; the store's applet list goes through it):
// whether it runs, from its spawn until it has ended.
bool HelperRuntimeRunning();

// Starts the helper runtime again for `appstore` when the last one ran (it announced itself)
// and has ended since: it died, or was closed with every applet. An applet start calls this
// after its own start. One that never came up (its start failed, or it ended before it
// announced itself) is left to the next set-up, which starts it whenever it does not run
// (StartHelperProcess), so that a helper that cannot run costs applet starts nothing.
void RestartEndedHelperRuntime(const std::string& appstore);

}  // namespace com::quandrel::veltor::wrapper
