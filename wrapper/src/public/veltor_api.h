/*
 * The exported interface of libVelTorSDKWrapper.
 *
 * A host application configures one or more application stores, starts, shows, hides and
 * closes applets (each in a runtime program of its own), registers script APIs, proxy
 * methods and lifecycle handlers, and answers the calls applets make to them.
 *
 * Conventions:
 * - Results are 0 on success or one of the negative codes below.
 * - Every callback runs on a thread of the library, never on the thread that called an
 *   export and never under a lock of the library, so a callback may call any export. It may
 *   run before the export that caused it has returned.
 * - Every text a callback receives belongs to the library and is valid only during the call.
 * - Parameter handles are owned by the host from creation until veltor_destory_params.
 */
#ifndef VELTOR_API_H
#define VELTOR_API_H

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VELTOR_EXPORT __attribute__((visibility("default")))

/* Result codes. */
#define VELTOR_OK 0
#define VELTOR_ERROR_FAILED (-1)
#define VELTOR_ERROR_EXE_NOT_FOUND (-100)
#define VELTOR_ERROR_APPID_EMPTY (-101)
#define VELTOR_ERROR_APPSTORE_EMPTY (-102)
#define VELTOR_ERROR_CONFIG_NOT_FOUND (-103)
#define VELTOR_ERROR_APPKEY_EMPTY (-104)
#define VELTOR_ERROR_SECRET_EMPTY (-105)
#define VELTOR_ERROR_DOMAIN_EMPTY (-106)
#define VELTOR_ERROR_START_FAILED (-107)
#define VELTOR_ERROR_NOT_INITIALIZED (-109)
#define VELTOR_ERROR_APPLET_RUNNING (-111)
#define VELTOR_ERROR_INVALID_INTERVAL (-112)
#define VELTOR_ERROR_INVALID_PARAM (-113)
#define VELTOR_ERROR_CONNECTION_LOST (-114)
#define VELTOR_ERROR_QRCODE_EMPTY (-115)
#define VELTOR_ERROR_UNLOADED (-116)
#define VELTOR_ERROR_APPID_NO_EXISTS (-200)
#define VELTOR_ERROR_INVALID_JSON (-600)
#define VELTOR_ERROR_BACK_NO_CLIENT (-601)
#define VELTOR_ERROR_BACK_SEND_FAILED (-602)
#define VELTOR_ERROR_CUSTOM_INFO_FAILED (-603)
#define VELTOR_ERROR_APPKEY_MISMATCH (-604)
#define VELTOR_ERROR_DOMAIN_MISMATCH (-605)
#define VELTOR_ERROR_SECRET_MISMATCH (-606)
#define INVALID_STRETCH_NUMBER (-700)
#define VELTOR_ERROR_FRAMESET_SEND_FAILED (-701)
#define VELTOR_ERROR_SEARCH_TEXT_EMPTY (-800)

/* The enumerations carry any 32-bit number a host passes (unknown values are accepted and
 * ignored or passed on); the last enumerator of each keeps every such number a valid value. */

/* Lifecycle events. 0 is a registration key only: its handler receives every event. */
typedef enum LifecycleType {
  kLifecycleAny = 0,
  kLifecycleStarted = 1,
  kLifecycleClosed = 2,
  kLifecycleHidden = 3,
  kLifecycleShown = 4,
  kLifecycleDomReady = 5,
  kLifecycleReserved = 6,
  kLifecycleErrorPage = 7,
  kLifecycleTypeAnyInt32 = -0x7FFFFFFF - 1
} LifecycleType;

/* Where a host API is callable from. */
typedef enum VelTorApiType {
  kVelTorAppletApi = 0,
  kVelTorWebViewApi = 1,
  kVelTorApiTypeAnyInt32 = -0x7FFFFFFF - 1
} VelTorApiType;

/* What veltor_applet_proc_info asks for; 0 is the applet window's geometry. */
typedef enum VelTorAppletProcInfoType {
  kVelTorProcInfoWindowGeometry = 0,
  kVelTorAppletProcInfoTypeAnyInt32 = -0x7FFFFFFF - 1
} VelTorAppletProcInfoType;

/* Which argument list a host API handler takes. */
typedef enum CustomApiVersion {
  kCustomApiVersion0 = 0,
  kCustomApiVersion1 = 1,
  kCustomApiVersionAnyInt32 = -0x7FFFFFFF - 1
} CustomApiVersion;

/* A parameter handle: one JSON value (null until the first member is set). */
typedef void* VelTorParams;

typedef void (*VelTorApiHandler)(const char* api, const char* params, void* user_data, int callback_id);
typedef void (*VelTorApiHandlerV2)(const char* api, const char* params, void* user_data, int callback_id,
                                   const char* appid);
typedef void (*VelTorProxyHandler)(const char* appid, const char* method, void* user_data, int callback_id,
                                   const char* params);
typedef void (*VelTorLifecycleHandler)(LifecycleType event, const char* appid, void* user_data);
typedef void (*VelTorSdkLifecycleHandler)(void* user_data);
/* result: 0 when the runtime closed its link, VELTOR_ERROR_CONNECTION_LOST when it failed. */
typedef void (*VelTorCloseCallback)(const char* appid, void* user_data, int result);
/* The answer handlers of requests to a runtime. Each is called at most once: with the compact
 * JSON of the runtime's answer, or, when the runtime goes first (its link closes or fails, it
 * is closed, restarted or replaced), with {"errCode":-114,"errMsg":"connection lost"}. A
 * request whose export returned a failure is never answered. */
typedef void (*VelTorResultCallback)(const char* data, void* user_data);
typedef int (*VelTorBackHandler)(const char* appid, const char* data, void* user_data);
typedef int (*VelTorCustomInfoHandler)(const char* appid, const char* data, void* user_data);

/* Set-up and parameter handles. */
VELTOR_EXPORT int veltor_init_with_config(const char* appstore, VelTorParams config);
VELTOR_EXPORT int veltor_init_with_json(const char* appstore, const char* json);
VELTOR_EXPORT int veltor_set_log_level(const char* level);
VELTOR_EXPORT int veltor_set_start_interval(int interval_ms);
VELTOR_EXPORT VelTorParams veltor_create_params(void);
VELTOR_EXPORT VelTorParams veltor_build_params(const char* json);
VELTOR_EXPORT int veltor_params_set(VelTorParams params, const char* key, const char* value);
VELTOR_EXPORT int veltor_params_set_int(VelTorParams params, const char* key, int value);
VELTOR_EXPORT int veltor_params_set_object(VelTorParams params, const char* key, const char* json);
VELTOR_EXPORT int veltor_params_del(VelTorParams params, const char* key);
VELTOR_EXPORT int veltor_destory_params(VelTorParams params);

/* Starting applets. */
VELTOR_EXPORT int veltor_start_applet(const char* appstore, const char* appid);
VELTOR_EXPORT int veltor_start_applet_params(const char* appstore, const char* appid, VelTorParams params);
VELTOR_EXPORT int veltor_start_applet_qrcode(const char* appstore, const char* qrcode, const char* qr_user_id);

/* Controlling running applets. */
VELTOR_EXPORT int veltor_close_applet(const char* appid);
VELTOR_EXPORT int veltor_close_applet_async(const char* appid, VelTorCloseCallback callback, void* user_data);
VELTOR_EXPORT int veltor_close_all_applet(void);
VELTOR_EXPORT int veltor_hide_applet(const char* appid);
VELTOR_EXPORT int veltor_show_applet(const char* appid);
VELTOR_EXPORT int veltor_show_applet_v2(const char* appid, int flags);
VELTOR_EXPORT int veltor_set_position(const char* appid, int x, int y, int width, int height);
VELTOR_EXPORT int veltor_is_applet_open(const char* appid);
VELTOR_EXPORT int veltor_register_protocol(const char* protocol, const char* exe);
VELTOR_EXPORT int veltor_applet_path_size(const char* appid);
/* The buffer holds at least veltor_applet_path_size(appid) bytes. */
VELTOR_EXPORT int veltor_applet_path(const char* appid, char* buffer);
VELTOR_EXPORT int veltor_frameset_stretch(const char* appid, int stretch);
VELTOR_EXPORT int veltor_frameset_swap(const char* appid);
VELTOR_EXPORT void veltor_free_string(void* block);

/* Lifecycle. */
VELTOR_EXPORT int veltor_register_lifecycle(const char* appid, LifecycleType type, VelTorLifecycleHandler handler,
                                            void* user_data);
VELTOR_EXPORT int veltor_sdk_lifecycle(VelTorSdkLifecycleHandler handler, void* user_data);

/* Host APIs, proxy methods and answers. */
VELTOR_EXPORT void veltor_register_api(VelTorApiType type, const char* apis, VelTorApiHandler handler,
                                       void* user_data);
VELTOR_EXPORT void veltor_register_api_v2(VelTorApiType type, const char* apis, VelTorApiHandlerV2 handler,
                                          void* user_data);
VELTOR_EXPORT int veltor_register_proxy(const char* method, VelTorProxyHandler handler, void* user_data);
VELTOR_EXPORT int veltor_invoke_api(VelTorApiType type, const char* appid, const char* api, const char* params,
                                    VelTorResultCallback callback, void* user_data);
VELTOR_EXPORT int veltor_callback_success(int callback_id, VelTorParams answer);
VELTOR_EXPORT int veltor_callback_res(int callback_id, VelTorParams answer);
VELTOR_EXPORT int veltor_callback_failure(int callback_id, VelTorParams answer);

/* Host hooks. */
VELTOR_EXPORT int veltor_invoke_back(const char* appid, VelTorBackHandler handler, void* user_data);
VELTOR_EXPORT int veltor_applet_proc_info(const char* appid, VelTorAppletProcInfoType type, const char* params,
                                          VelTorCustomInfoHandler handler, void* user_data);

/* Events and queries. */
VELTOR_EXPORT int veltor_send_custom_event(const char* appid, const char* params);
VELTOR_EXPORT int veltor_search_app(const char* appid, const char* search_text, VelTorResultCallback callback,
                                    void* user_data);
VELTOR_EXPORT int veltor_applet_bind_list(const char* appstore, const char* app_class, int app_status,
                                          bool contain_forbidden, int page_no, int page_size,
                                          VelTorResultCallback callback, void* user_data);
VELTOR_EXPORT int veltor_performance_record(const char* appid, VelTorResultCallback callback, void* user_data);
VELTOR_EXPORT int veltor_applet_info(const char* appid, VelTorResultCallback callback, void* user_data);
VELTOR_EXPORT int veltor_call_applet_event(const char* appid, const char* event, const char* params,
                                           VelTorResultCallback callback, void* user_data);

#ifdef __cplusplus
}
#endif

#endif /* VELTOR_API_H */
