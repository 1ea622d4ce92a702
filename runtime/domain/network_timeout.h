#pragma once

#include <cstdint>

namespace com::quandrel::veltor::domain {

// Time-outs of the applet's network requests, in milliseconds.
struct NetworkTimeout {
  int32_t request = 0;
  int32_t connectSocket = 0;
  int32_t uploadFile = 0;
  int32_t downloadFile = 0;
  int32_t connectTCPSocket = 0;
};

}  // namespace com::quandrel::veltor::domain
