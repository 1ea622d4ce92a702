#pragma once

#include <atomic>

namespace com::quandrel::veltor::platform {

// Set once when the library is unloaded (at the latest at process exit), never cleared.
extern std::atomic<bool> SoUnloaded;

inline bool IsUnloaded() { return SoUnloaded.load(std::memory_order_acquire); }

// The library's load and unload hooks.
void on_load();
void on_unload();

}  // namespace com::quandrel::veltor::platform
