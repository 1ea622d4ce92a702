#pragma once

#include <cstdint>

namespace com::quandrel::veltor::service {

// The "progress" of a transfer's progress events.
class TransferProgress {
 public:
  // The percentage done, rounded up to a whole number (1 byte of 3 gives 34), as a number
  // with a fraction part; 0 while the expected total is unknown (-1) or 0.
  static double Percent(int64_t done, int64_t total);
};

}  // namespace com::quandrel::veltor::service
