// Version text of the packed-package part of the library.
#include <algorithm>
#include <cstring>
#include <string>

#include "business_internal.h"

namespace {
constexpr char kBusinessVersion[] = "1.17.0";
}

int32_t vt_business_info(char* out, uint32_t* len) {
  // Without len there is nowhere to report the length, so this is the one failing case.
  if (!len) return VT_SDKCORE_FAILURE;
  const std::string text = std::string("{\"version\": \"") + kBusinessVersion +
                           "\",\"arch\": \"" + __VELTOR_LIBSDKCORE_SYSTEM_ARCH__ +
                           "\",\"system\":\"" + __VELTOR_LIBSDKCORE_SYSTEM_NAME__ +
                           "\",\"desc\":\"info\"}";
  // A null out counts as capacity 0, so the caller learns the length without a buffer.
  const uint32_t capacity = out ? *len : 0;
  if (capacity > 0) {
    // Clearing first supplies the terminating zero: a capacity of 10 takes 9 characters.
    std::memset(out, 0, capacity);
    std::memcpy(out, text.data(), std::min<size_t>(text.size(), capacity - 1));
  }
  *len = uint32_t(text.size());
  return 0;
}
