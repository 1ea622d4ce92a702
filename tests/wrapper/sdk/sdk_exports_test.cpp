// The library's dynamic symbol table holds exactly the interface: the host functions, the
// layer below them, and every function and data item of the codec library it links.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>

namespace {

// The names that `command` (an nm listing) gives one of `types`: functions by default.
std::set<std::string> Symbols(const std::string& command, const std::set<std::string>& types = {"T", "W"}) {
  // The deleter closes the pipe and reaps the child on each way out, and unique_ptr skips it for a
  // null pointer, so a failed popen just leaves the set empty.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  std::set<std::string> names;
  char line[512];
  while (pipe && std::fgets(line, sizeof(line), pipe.get()) != nullptr) {
    std::istringstream fields(line);
    std::string address, type, name;
    // A symbol line such as "0000000000001139 T StartApplet" splits into three fields. Member
    // headings and blank lines in an archive listing have fewer and are skipped, as are local
    // functions, which nm marks with a lowercase t.
    if (fields >> address >> type >> name && types.count(type) > 0) names.insert(name);
  }
  return names;
}

// Names are compared as exact strings, so an entry must keep the exported spelling, "destory"
// included. Adding or removing an export means changing this set and the count in the test below.
const std::set<std::string> kInterface = {
    "veltor_init_with_config", "veltor_init_with_json", "veltor_set_log_level", "veltor_set_start_interval",
    "veltor_create_params", "veltor_build_params", "veltor_params_set", "veltor_params_set_int",
    "veltor_params_set_object", "veltor_params_del", "veltor_destory_params", "veltor_start_applet",
    "veltor_start_applet_params", "veltor_start_applet_qrcode", "veltor_close_applet", "veltor_close_applet_async",
    "veltor_close_all_applet", "veltor_hide_applet", "veltor_show_applet", "veltor_show_applet_v2",
    "veltor_set_position", "veltor_is_applet_open", "veltor_register_protocol", "veltor_applet_path_size",
    "veltor_applet_path", "veltor_frameset_stretch", "veltor_frameset_swap", "veltor_free_string",
    "veltor_register_lifecycle", "veltor_sdk_lifecycle", "veltor_register_api", "veltor_register_api_v2",
    "veltor_register_proxy", "veltor_invoke_api", "veltor_callback_success", "veltor_callback_res",
    "veltor_callback_failure", "veltor_invoke_back", "veltor_applet_proc_info", "veltor_send_custom_event",
    "veltor_search_app", "veltor_applet_bind_list", "veltor_performance_record", "veltor_applet_info",
    "veltor_call_applet_event",
    "Initialize", "GetPackerFactory", "valid_param_value", "StartApplet", "StartHelperProcess", "ReStartApplet",
    "ValidateParam", "InvokeApi", "SendSuccessCallbackRes", "SendFailureCallbackRes", "IsAppletOpen",
    "RegisterProtocol", "SetLogLevel", "CloseAllApplet", "CleanCache", "SendCustomEvent", "SearchApp",
    "AppletBindList", "PerformanceRecord", "FetchAppletInfo", "CallAppletEvent"};

TEST(Exports, DynamicSymbolsAreExactlyTheInterface) {
  // A set silently drops a repeated literal, so the count catches a name entered twice in place of
  // another.
  ASSERT_EQ(kInterface.size(), 66u);
  std::set<std::string> expected = kInterface;
  for (const std::string& name : Symbols("nm --defined-only " VELTOR_CODEC_ARCHIVE " 2>/dev/null")) {
    // rfind with position 0 matches only at the start of the name. Other functions in the archive
    // stay out of the expected set, so exporting one of them fails the comparison.
    if (name.rfind("vt_sdkcore_", 0) == 0) expected.insert(name);
  }
  const std::set<std::string> exported = Symbols("nm -D --defined-only " VELTOR_SDK_LIBRARY);
  EXPECT_EQ(exported, expected);
  // If the archive listing came back empty, expected would still hold just the 66 interface names;
  // this line turns that into a failure.
  EXPECT_GT(expected.size(), kInterface.size());  // the codec's functions are there too
}

TEST(Exports, DataSymbolsAreTheCodecsTextsAndTables) {
  const std::set<std::string> data = {"__VELTOR_LIBSDKCORE_VERSION__", "__VELTOR_LIBSDKCORE_SYSTEM_ARCH__",
                                      "__VELTOR_LIBSDKCORE_SYSTEM_NAME__", "base64_chars", "P", "A", "B", "N", "G",
                                      "S", "CK", "FK"};
  // R, D, B and V are read-only, initialised, zero-initialised and weak data. They share no letter
  // with the default T and W, so the two tests check separate parts of the same table.
  EXPECT_EQ(Symbols("nm -D --defined-only " VELTOR_SDK_LIBRARY, {"R", "D", "B", "V"}), data);
}

}  // namespace
