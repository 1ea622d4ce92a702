/*
 * Runs vt_decode inside vt_shield and returns what the shield returns.
 */
#include "veltor_sdkcore_runtime.h"

#include "sdkcore.h"
#include "shield.h"

extern "C" int32_t vt_sdkcore_decode(const char* in, uint32_t n, char* out, uint32_t* len) {
  return vt_shield([&] { return vt_decode(in, n, out, len); });
}
