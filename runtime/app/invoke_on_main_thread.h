#pragma once

#include <functional>

namespace com::quandrel::veltor::util {

// Runs the task once, on the main thread, at a later pass of its event loop: never before
// this call returns, even when called from the main thread, so the task runs outside the
// caller's stack. Callable from any thread. The task must not be empty, and must keep what
// it captures alive (by value or shared ownership) until it runs.
void InvokeOnMainThread(std::function<void()> task);

}  // namespace com::quandrel::veltor::util
