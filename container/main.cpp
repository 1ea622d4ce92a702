// VelTorContainer: a command-line host that drives the SDK library. See the usage text.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "container_output.h"
#include "nickname_table.h"
#include "sample_host.h"

namespace {

namespace container = com::quandrel::veltor::container;

constexpr char kRemoteDebugOption[] = "--remote-debug";
constexpr int kUsageStatus = 2;

void WriteUsage() {
  container::WriteLine("Usage: VelTorContainer [--remote-debug] <mode> [options]");
  container::WriteLine("  Modes:");
  container::WriteLine("    terminal (default) - Run in terminal mode");
  container::WriteLine("    kvx <app_key>      - Run KVX applet");
  container::WriteLine("    <appkey> <secret> <domain> <appid> <exe_path> - Custom config");
  container::WriteLine("  Options:");
  container::WriteLine("    --remote-debug     - Open the debugging port (127.0.0.1) of the applets it starts;");
  container::WriteLine("                         any local user can then drive their pages");
  container::WriteLine("  A <secret> of \"-\" is read from VELTOR_APP_SECRET.");
  container::WriteLine("");
}

// Bad arguments: the reason (when there is one to say), the usage, and a failed status.
int UsageError(const std::string& reason) {
  if (!reason.empty()) container::WriteLine(reason);
  WriteUsage();
  return kUsageStatus;
}

// A secret given as "-" is read from VELTOR_APP_SECRET, so that it never stands in the
// process's command line, which every local user can read. False when that is empty.
bool ResolveSecret(const std::string& argument, std::string* secret) {
  if (argument != "-") {
    *secret = argument;
    return true;
  }
  const char* value = std::getenv("VELTOR_APP_SECRET");
  *secret = value ? std::string(value) : std::string();
  return !secret->empty();
}

int WaitForKey() {
  std::getchar();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  container::WriteLine("Press any key to exit...");
  std::vector<std::string> arguments(argv + 1, argv + argc);
  // Options stand before the mode.
  bool remote_debug = false;
  while (!arguments.empty() && arguments.front().rfind("--", 0) == 0) {
    if (arguments.front() != kRemoteDebugOption) return UsageError("Unknown option: " + arguments.front());
    remote_debug = true;
    arguments.erase(arguments.begin());
  }
  const std::string mode = arguments.empty() ? "terminal" : arguments.front();
  if (mode == "kvx") {
    if (arguments.size() < 2) return UsageError("kvx needs a sample: " + container::SampleNicknames());
    if (!container::FindSampleAppId(arguments[1])) {
      return UsageError("Unknown sample " + arguments[1] + "; the samples: " + container::SampleNicknames());
    }
    container::SampleHost::RunKvx(arguments[1], remote_debug);
    return WaitForKey();
  }
  if (mode == "terminal") {
    container::SampleHost::RunTerminal(remote_debug);
    return WaitForKey();
  }
  if (arguments.size() < 5) return UsageError("");
  std::string secret;
  if (!ResolveSecret(arguments[1], &secret)) return UsageError("The secret \"-\" needs VELTOR_APP_SECRET");
  container::SampleHost::RunCustom(arguments[0], secret, arguments[2], arguments[3], arguments[4], remote_debug);
  return WaitForKey();
}
