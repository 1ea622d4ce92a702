// The layer below the veltor_ functions, exported under its own names. These functions
// expect the arguments that the veltor_ functions have already checked.
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "veltor_api.h"
#include "veltor_packer.h"

extern "C" {

// 0 when the socket server runs (started now or before), -107 when it cannot run.
VELTOR_EXPORT int Initialize(com::quandrel::veltor::wrapper::IVelConfigPacker* packer);
VELTOR_EXPORT com::quandrel::veltor::wrapper::IPackerFactory* GetPackerFactory();
VELTOR_EXPORT bool valid_param_value(const char* text);

VELTOR_EXPORT int StartApplet(const char* appstore, const char* appid, VelTorParams params, void* hwnd);
VELTOR_EXPORT int StartHelperProcess(const char* appstore);
// 0 when the runtime was spawned again; -102 (no "appstore"), -101 or -113 (unsafe applet id
// or identify), -107 (no server or no spawn) or a start's configuration code otherwise.
VELTOR_EXPORT int ReStartApplet(const char* appid, void* unused, const char* path, const char* param, bool is_qrcode);
VELTOR_EXPORT int ValidateParam(const nlohmann::json& configuration, std::string& bundle_path);

VELTOR_EXPORT int InvokeApi(VelTorApiType type, const char* appid, const char* api, const char* params,
                            VelTorResultCallback callback, void* user_data);
VELTOR_EXPORT int SendSuccessCallbackRes(int callback_id, VelTorParams answer);
VELTOR_EXPORT int SendFailureCallbackRes(int callback_id, VelTorParams answer);

VELTOR_EXPORT int IsAppletOpen(const char* appid);
VELTOR_EXPORT int RegisterProtocol(const char* protocol, const char* exe);
VELTOR_EXPORT int SetLogLevel(const char* level);
VELTOR_EXPORT int CloseAllApplet();
VELTOR_EXPORT int CleanCache();

VELTOR_EXPORT int SendCustomEvent(const char* appid, const char* params);
VELTOR_EXPORT int SearchApp(const char* appid, const char* search_text, VelTorResultCallback callback,
                            void* user_data);
VELTOR_EXPORT int AppletBindList(const char* appstore, const char* app_class, int app_status, bool contain_forbidden,
                                 int page_no, int page_size, VelTorResultCallback callback, void* user_data);
VELTOR_EXPORT int PerformanceRecord(const char* appid, VelTorResultCallback callback, void* user_data);
VELTOR_EXPORT int FetchAppletInfo(const char* appid, VelTorResultCallback callback, void* user_data);
VELTOR_EXPORT int CallAppletEvent(const char* appid, const char* event, const char* params,
                                  VelTorResultCallback callback, void* user_data);

}  // extern "C"
