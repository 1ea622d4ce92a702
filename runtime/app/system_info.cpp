/*
 * Packs the leading numbers of a dotted version text into one integer.
 */
#include "app/system_info.h"

#include <QRegularExpression>
#include <QSysInfo>

#include <algorithm>

namespace com::quandrel::veltor::util {

uint32_t SystemInfo::GetMacOSVersion() { return PackVersion(QSysInfo::kernelVersion()); }

uint32_t SystemInfo::PackVersion(const QString& version) {
  static const QRegularExpression pattern(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"));
  const QRegularExpressionMatch match = pattern.match(version);
  const auto part = [&match](int index, qulonglong limit) {
    // A group that did not match captures empty text, which converts to 0.
    return static_cast<uint32_t>(std::min(match.captured(index).toULongLong(), limit));
  };
  // "5.15.300" gives 5 << 16 | 15 << 8 | 255, which is 0x050FFF.
  return part(1, 0xFFFF) << 16 | part(2, 255) << 8 | part(3, 255);
}

}  // namespace com::quandrel::veltor::util
