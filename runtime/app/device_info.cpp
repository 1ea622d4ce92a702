/*
 * Serves values from one table created on first use; the mutex covers reads too, because
 * operator[] may insert.
 */
#include "app/device_info.h"

#include <QMutexLocker>

namespace com::quandrel::veltor::util {

DeviceInfo& DeviceInfo::Instance() {
  static DeviceInfo instance;
  return instance;
}

QString DeviceInfo::GetValue(const QString& key) {
  DeviceInfo& info = Instance();
  QMutexLocker lock(&info.mutex_);
  return info.values_[key];
}

}  // namespace com::quandrel::veltor::util
