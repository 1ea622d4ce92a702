/*
 * Computes a rounded-up percentage with integers while done * 100 fits in 64 bits, and with long
 * double beyond that.
 */
#include "service/transfer_progress.h"

#include <limits>

namespace com::quandrel::veltor::service {

double TransferProgress::Percent(int64_t done, int64_t total) {
  if (total <= 0 || done <= 0) return 0.0;
  if (done <= std::numeric_limits<int64_t>::max() / 100) {
    const int64_t scaled = done * 100;
    // Any remainder adds 1: 2 of 3 gives 200 / 3 = 66, remainder 2, so 67.
    return static_cast<double>(scaled / total + (scaled % total != 0 ? 1 : 0));
  }
  // Beyond what done * 100 can hold in 64 bits.
  const long double exact = static_cast<long double>(done) * 100.0L / static_cast<long double>(total);
  const auto whole = static_cast<int64_t>(exact);
  return static_cast<double>(exact > static_cast<long double>(whole) ? whole + 1 : whole);
}

}  // namespace com::quandrel::veltor::service
