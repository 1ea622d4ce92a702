/*
 * Turns one list of function names into a set of typed function pointers. The list macro applies
 * its argument to each name: the class expands it to declare members, and the constructor expands
 * it again to look the names up, so a function added to the list gets both. The pointer types come
 * from the declarations in veltor_api.h, so a listed name must be declared there to compile.
 */
#pragma once

#include <string>

#include "veltor_api.h"

// Every function of the host interface, for tests that load the library at run time.
#define VELTOR_SDK_FUNCTIONS(X)                                                                            \
  X(veltor_init_with_config) X(veltor_init_with_json) X(veltor_set_log_level) X(veltor_set_start_interval)  \
  X(veltor_create_params) X(veltor_build_params) X(veltor_params_set) X(veltor_params_set_int)               \
  X(veltor_params_set_object) X(veltor_params_del) X(veltor_destory_params) X(veltor_start_applet)          \
  X(veltor_start_applet_params) X(veltor_start_applet_qrcode) X(veltor_close_applet)                        \
  X(veltor_close_applet_async) X(veltor_close_all_applet) X(veltor_hide_applet) X(veltor_show_applet)       \
  X(veltor_show_applet_v2) X(veltor_set_position) X(veltor_is_applet_open) X(veltor_register_protocol)      \
  X(veltor_applet_path_size) X(veltor_applet_path) X(veltor_frameset_stretch) X(veltor_frameset_swap)       \
  X(veltor_free_string) X(veltor_register_lifecycle) X(veltor_sdk_lifecycle) X(veltor_register_api)         \
  X(veltor_register_api_v2) X(veltor_register_proxy) X(veltor_invoke_api) X(veltor_callback_success)        \
  X(veltor_callback_res) X(veltor_callback_failure) X(veltor_invoke_back) X(veltor_applet_proc_info)        \
  X(veltor_send_custom_event) X(veltor_search_app) X(veltor_applet_bind_list) X(veltor_performance_record)  \
  X(veltor_applet_info) X(veltor_call_applet_event)

namespace veltor_test {

// libVelTorSDKWrapper loaded with dlopen, so that a test decides the environment (data
// folder, HOME) before the library's load hook runs.
class SdkLibrary {
 public:
  explicit SdkLibrary(const std::string& path);
  SdkLibrary(const SdkLibrary&) = delete;
  SdkLibrary& operator=(const SdkLibrary&) = delete;

  // Throws when the lookup gives null, so callers need no null check.
  void* Symbol(const char* name) const;

// For veltor_hide_applet this declares a member of that name, typed as a pointer to the global
// function; the leading :: keeps the lookup from finding the member itself.
#define VELTOR_DECLARE_MEMBER(name) decltype(&::name) name = nullptr;
  VELTOR_SDK_FUNCTIONS(VELTOR_DECLARE_MEMBER)
#undef VELTOR_DECLARE_MEMBER

 private:
  void* handle_ = nullptr;
};

}  // namespace veltor_test
