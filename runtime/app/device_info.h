#pragma once

#include <QHash>
#include <QMutex>
#include <QString>

namespace com::quandrel::veltor::util {

// Process-wide device values ("uuid", "vendor", "mac", "local_ip") that the server client and
// the system-information APIs send. Nothing fills them yet, so readers get empty texts.
class DeviceInfo {
 public:
  static DeviceInfo& Instance();
  // The value under the key; a missing key is entered with an empty value.
  static QString GetValue(const QString& key);

 private:
  DeviceInfo() = default;

  QMutex mutex_;
  QHash<QString, QString> values_;
};

}  // namespace com::quandrel::veltor::util
