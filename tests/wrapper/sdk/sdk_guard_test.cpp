// The order in which every export checks its arguments, the unloaded state and the registry,
// as one table: each row is run once in a fresh loaded library (no store set up, no runtime)
// and once after the library's unload hook has run.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sdk_environment.h"
#include "sdk_library.h"

namespace veltor_test {
namespace {

// These stay empty until LoadLibrary runs, so that each test decides when the library enters the
// process. Their destructors are registered during static initialisation, before the exit handler
// below, and therefore run after it; the handler can still use both objects.
std::unique_ptr<SdkEnvironment> g_environment;
std::unique_ptr<SdkLibrary> g_sdk;
// Dereferences without a check, so LoadLibrary must have run first. The rows reach the library
// through this call when they are run, not when the table is built.
SdkLibrary& Sdk() { return *g_sdk; }

void LoadLibrary() {
  // The environment comes before the library, the order the scenario program's main uses too. No
  // row needs a working runtime, so the runtime given here is a program that ends at once.
  g_environment = std::make_unique<SdkEnvironment>("/bin/true");
  g_sdk = std::make_unique<SdkLibrary>(VELTOR_SDK_LIBRARY);
}

// Used where a row must get past the appid check and reach a later one, such as the client lookup
// that answers -200.
constexpr char kApp[] = "vtappguardtable01";  // 17 bytes: passes the strict rule
// Shows which rule an export applies: close, show, swap and invoke refuse it with -101, while
// set_position takes it and returns 0.
constexpr char kShort[] = "vtappguardtab15";   // 15 bytes: only the loose rule accepts it
// The rows share this one store name, so the set-up stored by one row is what the later set-ups
// with another appkey, secret or domain are compared with.
constexpr char kStore[] = "guard-store";

// The handlers from here on do nothing: a row needs one only as a non-null argument, so that the
// result comes from a different check than the one for a missing handler.
void NoLifecycle(LifecycleType, const char*, void*) {}
void NoSdkLifecycle(void*) {}
void NoClose(const char*, void*, int) {}
void NoResult(const char*, void*) {}
// Serves both veltor_invoke_back and veltor_applet_proc_info, which take the same handler
// signature.
int NoBack(const char*, const char*, void*) { return 0; }
void NoProxy(const char*, const char*, void*, int, const char*) {}

// Parsing has to work after the unload as well: the row without an appkey expects -104 in both
// states, whereas a null handle would give -113.
VelTorParams Handle(const char* json) { return Sdk().veltor_build_params(json); }

// One call with the result it must give in each state. Comparing the two numbers shows the order
// of the checks. Equal error codes mean the argument is checked before the unloaded state: "swap
// short" gives -101 and -101. A change to -116 means the unloaded state is checked first: "close
// null" gives -101 and then -116.
struct Row {
  const char* name;
  // Deferred, because the call must run at its turn in the table, after the rows above it have
  // changed the library's state.
  std::function<int()> call;
  // One condition does not always give one code. With no client most exports answer -200, but
  // veltor_invoke_back gives -601 and veltor_applet_proc_info -603. An unknown callback id gives
  // -1 from success and res, but -200 from failure.
  int loaded;
  // Either the same value as loaded or -116, the answer of an unloaded library. Exports that never
  // give -116 here, such as veltor_is_applet_open and the params functions, keep their result
  // after the unload.
  int unloaded;
};

// Rows run in this order; the first ones need a library that no set-up has touched yet.
std::vector<Row> Rows() {
  // Static, so the lambdas can name it without a capture and it outlives this function. The row
  // that passes it expects an error in both states.
  static char buffer[64];
  // State carries over from row to row, so a new row's place matters. Starts expect -109 until the
  // first set-up is stored, and the rows that expect -604 to -606 need that stored set-up. For the
  // same reason one process can run the table only once. Some rows also tell two checks apart:
  // "stretch no client before range" passes 19 and expects -200, which shows the client lookup
  // comes before the range check.
  return {
      {"start before any set-up", [] { return Sdk().veltor_start_applet(kStore, kApp); }, -109, -116},
      {"start with params before set-up", [] { return Sdk().veltor_start_applet_params(kStore, kApp, nullptr); }, -109, -116},
      {"start null appstore", [] { return Sdk().veltor_start_applet(nullptr, kApp); }, -102, -102},
      {"start short appid", [] { return Sdk().veltor_start_applet(kStore, kShort); }, -101, -101},
      {"start params empty appstore", [] { return Sdk().veltor_start_applet_params("", kApp, nullptr); }, -102, -102},
      {"qrcode null appstore", [] { return Sdk().veltor_start_applet_qrcode(nullptr, "code", nullptr); }, -102, -102},
      {"qrcode empty code", [] { return Sdk().veltor_start_applet_qrcode(kStore, "", nullptr); }, -115, -115},
      {"start unsafe appid", [] { return Sdk().veltor_start_applet(kStore, "../../../etc/passwd"); }, -101, -116},
      {"init config null appstore", [] { return Sdk().veltor_init_with_config(nullptr, Handle("{}")); }, -102, -102},
      {"init config null handle", [] { return Sdk().veltor_init_with_config(kStore, nullptr); }, -113, -113},
      {"init config no appkey", [] { return Sdk().veltor_init_with_config(kStore, Handle("{\"secret\":\"s\"}")); }, -104, -104},
      {"init config no secret", [] { return Sdk().veltor_init_with_config(kStore, Handle("{\"appkey\":\"\"}")); }, -105, -105},
      {"init config appkey not text",
       [] { return Sdk().veltor_init_with_config(kStore, Handle("{\"appkey\":1,\"secret\":\"s\"}")); }, -104, -104},
      {"init config no domain",
       [] { return Sdk().veltor_init_with_config(kStore, Handle("{\"appkey\":\"k\",\"secret\":\"s\"}")); }, -106, -106},
      {"init config agent with tab",
       [] {
         // The doubled backslash leaves an escape in the JSON text, which parsing turns into a
         // real tab. The other required values are present, so the agent check is what answers
         // -113. veltor_params_set_object accepts the same escape with 0, so the set-up has to
         // catch it itself.
         return Sdk().veltor_init_with_config(
             kStore, Handle("{\"appkey\":\"k\",\"secret\":\"s\",\"domain\":\"d\",\"webview.user_agent\":\"a\\tb\"}"));
       },
       -113, -113},
      {"init json null appstore", [] { return Sdk().veltor_init_with_json(nullptr, "{}"); }, -102, -102},
      {"init json null text", [] { return Sdk().veltor_init_with_json(kStore, nullptr); }, -113, -113},
      {"init json invalid", [] { return Sdk().veltor_init_with_json(kStore, "{bad"); }, -600, -600},
      {"init json array", [] { return Sdk().veltor_init_with_json(kStore, "[1]"); }, -104, -104},
      // No set-up has passed its checks yet: a start still finds the library not set up.
      {"start after refused set-ups only", [] { return Sdk().veltor_start_applet(kStore, kApp); }, -109, -116},
      {"init json stored, pre-start fails quietly",
       [] {
         // Returns 0 although the executable does not exist, and does so after the unload too. The
         // three rows below depend on it: they are compared with appkey k, secret s and domain d.
         return Sdk().veltor_init_with_json(
             kStore, "{\"appkey\":\"k\",\"secret\":\"s\",\"domain\":\"d\",\"exe_path\":\"/nonexistent\"}");
       },
       0, 0},
      {"init json other secret", [] {
         // Only the secret differs from the stored set-up, which gives -606.
         return Sdk().veltor_init_with_json(kStore, "{\"appkey\":\"k\",\"secret\":\"x\",\"domain\":\"d\"}");
       }, -606, -606},
      {"init json other domain", [] {
         // Only the domain differs, which gives -605. No row changes just the secret and the
         // domain together, so the table does not fix the order of those two checks.
         return Sdk().veltor_init_with_json(kStore, "{\"appkey\":\"k\",\"secret\":\"s\",\"domain\":\"e\"}");
       }, -605, -605},
      {"init json other appkey", [] {
         // All three values differ and the result is still -604, so the appkey is compared before
         // the secret and the domain.
         return Sdk().veltor_init_with_json(kStore, "{\"appkey\":\"j\",\"secret\":\"x\",\"domain\":\"e\"}");
       }, -604, -604},
      {"log level null", [] { return Sdk().veltor_set_log_level(nullptr); }, -113, -113},
      {"log level trace", [] { return Sdk().veltor_set_log_level("trace"); }, -113, -113},
      {"log level capitalised", [] { return Sdk().veltor_set_log_level("Debug"); }, -113, -113},
      {"log level warn", [] { return Sdk().veltor_set_log_level("warn"); }, 0, -116},
      {"interval negative", [] { return Sdk().veltor_set_start_interval(-1); }, -112, -116},
      {"interval too wide", [] { return Sdk().veltor_set_start_interval(2147484); }, -112, -116},
      {"interval off", [] { return Sdk().veltor_set_start_interval(0); }, 0, -116},
      {"sdk lifecycle null", [] { return Sdk().veltor_sdk_lifecycle(nullptr, nullptr); }, -113, -113},
      {"sdk lifecycle", [] { return Sdk().veltor_sdk_lifecycle(NoSdkLifecycle, nullptr); }, 0, -116},
      {"params set null handle", [] { return Sdk().veltor_params_set(nullptr, "k", "v"); }, 0, 0},
      {"params set agent with tab", [] { return Sdk().veltor_params_set(Handle("{}"), "webview.user_agent", "a\tb"); }, -113, -113},
      {"params set_object escaped tab", [] { return Sdk().veltor_params_set_object(Handle("{}"), "webview.user_agent", "\"a\\tb\""); }, 0, 0},
      {"params set_object invalid", [] { return Sdk().veltor_params_set_object(Handle("{}"), "k", "{bad"); }, -600, -600},
      {"params set_int", [] { return Sdk().veltor_params_set_int(Handle("{}"), "k", 1); }, 0, 0},
      {"params del from null value", [] { return Sdk().veltor_params_del(Sdk().veltor_create_params(), "k"); }, 0, 0},
      {"destroy null", [] { return Sdk().veltor_destory_params(nullptr); }, 0, 0},
      {"close null", [] { return Sdk().veltor_close_applet(nullptr); }, -101, -116},
      {"close short", [] { return Sdk().veltor_close_applet(kShort); }, -101, -116},
      {"close no client", [] { return Sdk().veltor_close_applet(kApp); }, -200, -116},
      {"close async null callback", [] { return Sdk().veltor_close_applet_async(kApp, nullptr, nullptr); }, -113, -116},
      {"close async no client", [] { return Sdk().veltor_close_applet_async(kApp, NoClose, nullptr); }, -200, -116},
      {"close all", [] { return Sdk().veltor_close_all_applet(); }, 0, -116},
      {"hide null", [] { return Sdk().veltor_hide_applet(nullptr); }, -101, -116},
      {"hide no client", [] { return Sdk().veltor_hide_applet(kApp); }, -200, -116},
      {"show short", [] { return Sdk().veltor_show_applet(kShort); }, -101, -116},
      {"show no client", [] { return Sdk().veltor_show_applet(kApp); }, -200, -116},
      {"show v2 no client", [] { return Sdk().veltor_show_applet_v2(kApp, 3); }, -200, -116},
      {"position empty appid", [] { return Sdk().veltor_set_position("", 0, 0, 1, 1); }, -101, -116},
      {"position negative width", [] { return Sdk().veltor_set_position(kApp, 0, 0, -1, 1); }, -113, -116},
      {"position short appid, negative origin", [] { return Sdk().veltor_set_position(kShort, -5, -5, 1, 1); }, 0, -116},
      {"lifecycle null appid", [] { return Sdk().veltor_register_lifecycle(nullptr, kLifecycleAny, NoLifecycle, nullptr); }, -101, -116},
      {"lifecycle null handler", [] { return Sdk().veltor_register_lifecycle(kApp, kLifecycleAny, nullptr, nullptr); }, -113, -116},
      {"lifecycle", [] { return Sdk().veltor_register_lifecycle(kApp, kLifecycleAny, NoLifecycle, nullptr); }, 0, -116},
      {"stretch null appid", [] { return Sdk().veltor_frameset_stretch(nullptr, 50); }, -101, -101},
      {"stretch no client before range", [] { return Sdk().veltor_frameset_stretch(kApp, 19); }, -200, -116},
      {"swap short", [] { return Sdk().veltor_frameset_swap(kShort); }, -101, -101},
      {"swap no client", [] { return Sdk().veltor_frameset_swap(kApp); }, -200, -116},
      {"is open null", [] { return Sdk().veltor_is_applet_open(nullptr); }, 0, 0},
      {"is open no client", [] { return Sdk().veltor_is_applet_open(kApp); }, 0, 0},
      {"protocol null", [] { return Sdk().veltor_register_protocol(nullptr, "e"); }, -113, -113},
      {"protocol empty exe", [] { return Sdk().veltor_register_protocol("p", ""); }, -113, -113},
      {"protocol", [] { return Sdk().veltor_register_protocol("p", "e"); }, 0, 0},
      {"path size null", [] { return Sdk().veltor_applet_path_size(nullptr); }, -101, -101},
      {"path size loose appid, no client", [] { return Sdk().veltor_applet_path_size("a"); }, -200, -116},
      {"path null buffer", [] { return Sdk().veltor_applet_path("a", nullptr); }, -113, -113},
      {"path no client", [] { return Sdk().veltor_applet_path("a", buffer); }, -200, -116},
      {"proxy null name", [] { return Sdk().veltor_register_proxy(nullptr, NoProxy, nullptr); }, -113, -113},
      {"proxy null handler", [] { return Sdk().veltor_register_proxy("m", nullptr, nullptr); }, -113, -113},
      {"proxy", [] { return Sdk().veltor_register_proxy("m", NoProxy, nullptr); }, 0, -116},
      {"invoke short appid", [] { return Sdk().veltor_invoke_api(kVelTorAppletApi, kShort, "a", "{}", nullptr, nullptr); }, -101, -101},
      {"invoke empty api", [] { return Sdk().veltor_invoke_api(kVelTorAppletApi, kApp, "", "{}", nullptr, nullptr); }, -113, -113},
      {"invoke null params", [] { return Sdk().veltor_invoke_api(kVelTorAppletApi, kApp, "a", nullptr, nullptr, nullptr); }, -113, -113},
      {"invoke no client", [] { return Sdk().veltor_invoke_api(kVelTorAppletApi, kApp, "a", "{}", nullptr, nullptr); }, -200, -116},
      {"success unknown id", [] { return Sdk().veltor_callback_success(987654, nullptr); }, -1, -116},
      {"res unknown id", [] { return Sdk().veltor_callback_res(987654, nullptr); }, -1, -116},
      {"failure unknown id", [] { return Sdk().veltor_callback_failure(987654, nullptr); }, -200, -116},
      {"custom event short", [] { return Sdk().veltor_send_custom_event(kShort, "x"); }, -101, -101},
      {"custom event null params", [] { return Sdk().veltor_send_custom_event(kApp, nullptr); }, -113, -113},
      {"custom event no client", [] { return Sdk().veltor_send_custom_event(kApp, "x"); }, -200, -116},
      {"back null handler", [] { return Sdk().veltor_invoke_back(kApp, nullptr, nullptr); }, -113, -113},
      {"back no client", [] { return Sdk().veltor_invoke_back(kApp, NoBack, nullptr); }, -601, -116},
      {"proc info null params", [] { return Sdk().veltor_applet_proc_info(kApp, kVelTorProcInfoWindowGeometry, nullptr, NoBack, nullptr); }, -113, -113},
      {"proc info null handler", [] { return Sdk().veltor_applet_proc_info(kApp, kVelTorProcInfoWindowGeometry, "{}", nullptr, nullptr); }, -113, -113},
      {"proc info no client", [] { return Sdk().veltor_applet_proc_info(kApp, kVelTorProcInfoWindowGeometry, "{}", NoBack, nullptr); }, -603, -116},
      {"search empty appid", [] { return Sdk().veltor_search_app("", "t", NoResult, nullptr); }, -101, -101},
      {"search null text", [] { return Sdk().veltor_search_app("a", nullptr, NoResult, nullptr); }, -113, -113},
      {"search null callback", [] { return Sdk().veltor_search_app("a", "t", nullptr, nullptr); }, -113, -113},
      {"search empty text", [] { return Sdk().veltor_search_app("a", "", NoResult, nullptr); }, -800, -800},
      {"search no client", [] { return Sdk().veltor_search_app("a", "t", NoResult, nullptr); }, -200, -116},
      {"bind list null appstore", [] { return Sdk().veltor_applet_bind_list(nullptr, "c", 0, false, 1, 10, NoResult, nullptr); }, -102, -102},
      {"bind list null class", [] { return Sdk().veltor_applet_bind_list(kStore, nullptr, 0, false, 1, 10, NoResult, nullptr); }, -113, -113},
      {"bind list null callback", [] { return Sdk().veltor_applet_bind_list(kStore, "c", 0, false, 1, 10, nullptr, nullptr); }, -113, -113},
      {"bind list no helper runtime", [] { return Sdk().veltor_applet_bind_list(kStore, "c", 0, false, 1, 10, NoResult, nullptr); }, -200, -116},
      {"performance short", [] { return Sdk().veltor_performance_record(kShort, NoResult, nullptr); }, -101, -101},
      {"performance null callback", [] { return Sdk().veltor_performance_record(kApp, nullptr, nullptr); }, -113, -113},
      {"performance no client", [] { return Sdk().veltor_performance_record(kApp, NoResult, nullptr); }, -200, -116},
      {"info null callback", [] { return Sdk().veltor_applet_info(kApp, nullptr, nullptr); }, -113, -113},
      {"info no client", [] { return Sdk().veltor_applet_info(kApp, NoResult, nullptr); }, -200, -116},
      {"event empty name", [] { return Sdk().veltor_call_applet_event(kApp, "", "{}", NoResult, nullptr); }, -113, -113},
      {"event null params", [] { return Sdk().veltor_call_applet_event(kApp, "e", nullptr, NoResult, nullptr); }, -113, -113},
      {"event null callback", [] { return Sdk().veltor_call_applet_event(kApp, "e", "{}", nullptr, nullptr); }, -113, -113},
      {"event no client", [] { return Sdk().veltor_call_applet_event(kApp, "e", "{}", NoResult, nullptr); }, -200, -116},
  };
}

// Covers the loaded column in the test process itself. The library must not have been used here
// before, since the first rows expect that no set-up has taken place.
TEST(GuardOrder, LoadedLibrary) {
  LoadLibrary();
  // EXPECT lets the remaining rows run after a mismatch. When several rows fail, look at the first
  // one: a set-up row with a wrong outcome can change the results of those below it.
  for (const Row& row : Rows()) EXPECT_EQ(row.call(), row.loaded) << row.name;
  // Checked outside the table because it returns a handle, not an int code.
  EXPECT_NE(Sdk().veltor_create_params(), nullptr);
  g_environment.reset();
}

// Runs after the library's unload hook: both are exit handlers, and this one was registered
// before the library was loaded, so it runs last.
void CheckRowsUnloaded() {
  // Failures are counted by hand because this runs during process exit, after the test body has
  // ended, and the exit code is what carries the result to the parent process.
  int failures = 0;
  for (const Row& row : Rows()) {
    const int result = row.call();
    if (result != row.unloaded) {
      // Goes to stderr, which a failed death test shows along with the exit code, so the row and
      // both values can be read there.
      std::fprintf(stderr, "%s: got %d, expected %d\n", row.name, result, row.unloaded);
      ++failures;
    }
  }
  // A handle is expected from an unloaded library as well; params functions do not depend on the
  // loaded state.
  if (Sdk().veltor_create_params() == nullptr) ++failures;
  // _Exit below runs no destructors, so the environment has to be released by hand. The rows are
  // finished with it by now.
  g_environment.reset();
  std::fflush(stderr);
  // Replaces the status 0 that std::exit was given. The count is reduced to 0 or 1 because a
  // process status keeps only eight bits: 256 failures passed on directly would read as success.
  // Leaving through _Exit also skips the exit handlers and static destructors still to come.
  std::_Exit(failures == 0 ? 0 : 1);
}

// Runs the table in a child process, since the unload hook fires at process exit and the test
// program itself has to survive to report the result.
TEST(GuardOrder, UnloadedLibrary) {
  // In this style the child starts the test program afresh and runs just this test, so it begins
  // without the library even if the loaded test has already run in the parent. A plain fork would
  // copy the parent's library and its stored set-up.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The block runs in the child only. Exit handlers run in reverse order of registration, so with
  // the first two calls swapped the check would meet a library that is still loaded, and the first
  // row would give -109 instead of -116. It has to end in std::exit, because _Exit would run
  // neither the unload hook nor the check.
  EXPECT_EXIT(
      {
        std::atexit(CheckRowsUnloaded);
        LoadLibrary();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace veltor_test
