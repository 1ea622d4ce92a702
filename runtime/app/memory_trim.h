#pragma once

namespace com::quandrel::veltor::util {

// Hands the heap memory the program has freed back to the system once things have quieted
// down: after the launch, and after pages went. Calls close together make one trim, a
// second after the last of them. Main thread only.
class MemoryTrim {
 public:
  static constexpr int kQuietMs = 1000;

  static void Soon();
};

}  // namespace com::quandrel::veltor::util
