#pragma once

#include <cstdint>

namespace com::quandrel::veltor::service {

// When the process started, in milliseconds since the epoch: taken as the very first
// step of main and read when the applet reaches its running state (the launch span).
class ProcessStartTime {
 public:
  static void Record();
  static int64_t Get();
};

}  // namespace com::quandrel::veltor::service
