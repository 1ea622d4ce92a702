/*
 * Holds one atomic timestamp that any thread may read; it is 0 until Record has run.
 */
#include "app/process_start_time.h"

#include <QDateTime>

#include <atomic>

namespace com::quandrel::veltor::service {
namespace {

std::atomic<int64_t> g_start{0};

}  // namespace

void ProcessStartTime::Record() { g_start = QDateTime::currentMSecsSinceEpoch(); }

int64_t ProcessStartTime::Get() { return g_start; }

}  // namespace com::quandrel::veltor::service
