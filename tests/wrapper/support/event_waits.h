#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>

namespace veltor_test {

// Waits, without polling, until `condition` holds: it is checked at once and again each time
// inotify reports a change in the folder tree under `root` (sub-folders that appear are
// watched too). False when the limit passes first, which only guards against a hang.
bool WaitForFiles(const std::string& root, const std::function<bool()>& condition,
                  std::chrono::seconds limit = std::chrono::seconds(60));

// Waits until `path` no longer exists.
bool WaitUntilGone(const std::string& path, std::chrono::seconds limit = std::chrono::seconds(60));

// Waits until the process `pid` has ended (a pidfd turns readable then; its parent may not
// have reaped it yet). False at the limit.
bool WaitForProcessEnd(pid_t pid, std::chrono::seconds limit = std::chrono::seconds(60));

// Waits until the ended process `pid` has also been reaped by its parent, so that no entry of
// it is left. Another process's reaping sends no event, so this looks every few milliseconds.
bool WaitUntilReaped(pid_t pid, std::chrono::seconds limit = std::chrono::seconds(10));

}  // namespace veltor_test
