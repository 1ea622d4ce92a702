#pragma once

#include "veltor_api.h"

namespace com::quandrel::veltor::container {

// Host callbacks of the sample container. The SDK library calls them on its own threads; they
// share no state.

// Applet APIs.
void BaseSetting(const char* api, const char* params, void* user_data, int callback_id, const char* appid);
void NavigateToMiniProgram(const char* api, const char* params, void* user_data, int callback_id,
                           const char* appid);
void OpenExternalLink(const char* api, const char* params, void* user_data, int callback_id, const char* appid);
void FramesetSwap(const char* api, const char* params, void* user_data, int callback_id, const char* appid);
void FramesetStretch(const char* api, const char* params, void* user_data, int callback_id, const char* appid);
// Web-view APIs "webview_test" and "customApi".
void WebviewTest(const char* api, const char* params, void* user_data, int callback_id, const char* appid);

// Proxy methods.
void MoreMenu(const char* appid, const char* method, void* user_data, int callback_id, const char* params);
void GrayRelease(const char* appid, const char* method, void* user_data, int callback_id, const char* params);
void MoreMenuClick(const char* appid, const char* method, void* user_data, int callback_id, const char* params);

// Lifecycle: closed (2) and the reserved type 6 both end the container with status 0.
void LifecycleClose(LifecycleType event, const char* appid, void* user_data);
void LifecycleCrash(LifecycleType event, const char* appid, void* user_data);

// Registers both lifecycle handlers for an applet.
void RegisterLifecycle(const char* appid);
// Registers the three proxy methods.
void RegisterProxyMethods();

}  // namespace com::quandrel::veltor::container
