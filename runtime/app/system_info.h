#pragma once

#include <QString>
#include <cstdint>

namespace com::quandrel::veltor::util {

// The operating system's version for the window chrome, packed as major << 16 | minor << 8
// | patch. On this platform it is the kernel's version.
class SystemInfo {
 public:
  static uint32_t GetMacOSVersion();

  // Packs the leading "major.minor.patch" numbers of `version`; a missing part counts 0,
  // and a minor or patch part above 255 is held at 255 so that it cannot spill into the
  // next field (kernel patch levels pass 255).
  static uint32_t PackVersion(const QString& version);
};

}  // namespace com::quandrel::veltor::util
