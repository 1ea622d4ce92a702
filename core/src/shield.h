// Keeps C++ exceptions (a failed allocation is the only one the library can meet) from
// crossing the C interface: the call then fails with -1.
#pragma once

#include <cstdint>

#include "veltor_sdkcore_common.h"

template <typename Call>
int32_t vt_shield(Call&& call) noexcept {
  try {
    return call();
  } catch (...) {
    return VT_SDKCORE_FAILURE;
  }
}
