/*
 * Holds one process-wide table, created on first use with null entries.
 */
#include "apis/api_seams.h"

namespace com::quandrel::veltor::service {

ApiSeams& ApiSeams::Get() {
  static ApiSeams seams;
  return seams;
}

}  // namespace com::quandrel::veltor::service
