/*
 * Latches the end of waiting before signalling it, so a re-entrant EndAll emits nothing.
 */
#include "app/sync_waits.h"

namespace com::quandrel::veltor::util {

SyncWaits& SyncWaits::Instance() {
  static SyncWaits instance;
  return instance;
}

void SyncWaits::EndAll() {
  if (ended_) return;
  ended_ = true;
  emit Ending();
}

}  // namespace com::quandrel::veltor::util
