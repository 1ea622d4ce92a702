/*
 * Holds the message names as plain text constants, which MakeSdkEnvelope and MakeRuntimeEnvelope
 * can place under "type" in an envelope. The text itself is what travels, so changing a value
 * breaks the link with a program built from the earlier text, while renaming a constant does not.
 */
#pragma once

// Names of the messages that travel on the local socket between the SDK library and each
// runtime program. Both programs include this one header, so a name can never differ.

namespace com::quandrel::veltor::platform {

// These are char arrays, so comparing two of them with == compares addresses; one side has to be a
// std::string or std::string_view.
inline constexpr char kIpcMessageInit[] = "init";
inline constexpr char kIpcMessageShutdown[] = "shutdown";
inline constexpr char kIpcMessageShowApplet[] = "show_applet";
inline constexpr char kIpcMessageHideApplet[] = "hide_applet";
inline constexpr char kIpcMessageInvokeApi[] = "invoke_api";
// The text begins with the whole of "shutdown", so names must be compared in full, not by prefix.
inline constexpr char kIpcShutdownClient[] = "shutdown_client";
inline constexpr char kIpcMessageSuccessCallbackApi[] = "success_callback_api";
inline constexpr char kIpcMessageFailureCallbackApi[] = "failure_callback_api";
inline constexpr char kIpcMessageInvokeWebApi[] = "invoke_web_api";
// Differs from the success name above only by "web_"; the two are separate messages, as are the
// failure names.
inline constexpr char kIpcMessageSuccessCallbackWebApi[] = "success_callback_web_api";
inline constexpr char kIpcMessageFailureCallbackWebApi[] = "failure_callback_web_api";
inline constexpr char kIpcMessageCustomEvent[] = "custom_event";
inline constexpr char kIpcMessageNavigateToMiniProgram[] = "navigate_to_mini_program";
inline constexpr char kIpcMessageSearchApp[] = "search_app";
inline constexpr char kIpcMessageAppletBindList[] = "applet_bind_list";
inline constexpr char kIpcMessageSetParent[] = "set_parent";
inline constexpr char kIpcMessageDomReady[] = "dom_ready";
inline constexpr char kIpcMessageErrorPageShow[] = "error_page_show";
inline constexpr char kIpcRestart[] = "restart";
// The spelling is part of the protocol and has to stay the same on both sides.
inline constexpr char kIpcMessageAppVisiable[] = "app_visiable";
inline constexpr char kIpcMessageMoreBtnClick[] = "more_btn_click";
inline constexpr char kIpcLifecycleClosed[] = "lifecycle_closed";
inline constexpr char kIpcH5TitleChange[] = "h5_title_change";
inline constexpr char kIpcMessageBackButtonClick[] = "back_button_click";
inline constexpr char kIpcMessageCustomInfo[] = "custom_info";
inline constexpr char kIpcLaunchApplet[] = "launch_applet";
inline constexpr char kIpcMessageRequestProxyMethod[] = "request_proxy_method";
// The text has no underscore inside "frameset", so it cannot be derived from the constant's name.
inline constexpr char kIpcMessageFrameSetStretch[] = "frameset_stretch";
inline constexpr char kIpcMessageFrameSetSwap[] = "frameset_swap";
inline constexpr char kIpcMessageRelaunchNotify[] = "relaunch_notify";
inline constexpr char kIpcMessageSetPosition[] = "set_position";
inline constexpr char kIpcMessageSetLogLevel[] = "set_log_level";
inline constexpr char kIpcMessagePerformanceRecord[] = "performance_record";
inline constexpr char kIpcMessageAppletInfo[] = "applet_info";
// Every text in this list is different, and a new one must be too, or a receiver could not tell
// the two messages apart.
inline constexpr char kIpcMessageCallAppletEvent[] = "call_applet_event";

}  // namespace com::quandrel::veltor::platform

namespace com::quandrel::veltor::wrapper::constants {

// App id of the helper-mode runtime, and the id under which the SDK library reaches it.
inline constexpr char kVelTorHelperAppid[] = "helper_process_";

}  // namespace com::quandrel::veltor::wrapper::constants
