#pragma once

#include <string>

namespace com::quandrel::veltor::container {

// Writes text and an end of line to standard output and flushes it at once: a lifecycle
// handler may end the process with _exit, which flushes nothing.
void WriteLine(const std::string& text);

// Flushes standard output and ends the process at once with the status, from any thread.
[[noreturn]] void EndNow(int status);

// The folder of the running program: "/proc/self/exe" read into 1024 bytes, everything before
// the last "/" or "\" (all of it when there is none). Empty when the link cannot be read or
// its target does not fit.
std::string GetParentDirectory();

}  // namespace com::quandrel::veltor::container
