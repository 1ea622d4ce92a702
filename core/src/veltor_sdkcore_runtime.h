/*
 * Content codec library: functions that only the runtime program's build holds.
 */
#ifndef VELTOR_SDKCORE_RUNTIME_H
#define VELTOR_SDKCORE_RUNTIME_H

#include "veltor_sdkcore_common.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Opens AES-128 sealed text under the built-in general key (configuration text and domain
 * certificates from the platform server, one start-parameter value). */
VT_SDKCORE_API int32_t vt_sdkcore_decode(const char* in, uint32_t n, char* out, uint32_t* len);

#ifdef __cplusplus
}
#endif

#endif /* VELTOR_SDKCORE_RUNTIME_H */
