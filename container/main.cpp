// VelTorContainer: a command-line host that drives the SDK library. See the usage text.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "container_output.h"
#include "sample_host.h"

namespace {

namespace container = com::quandrel::veltor::container;

void WriteUsage() {
  container::WriteLine("Usage: VelTorContainer <mode> [options]");
  container::WriteLine("  Modes:");
  container::WriteLine("    terminal (default) - Run in terminal mode");
  container::WriteLine("    kvx <app_key>      - Run KVX applet");
  container::WriteLine("    <appkey> <secret> <domain> <appid> <exe_path> - Custom config");
  container::WriteLine("");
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
  const std::string mode = argc > 1 ? argv[1] : "terminal";
  if (mode == "kvx") {
    if (argc < 3) return 0;
    container::SampleHost::RunKvx(argv[2]);
    return WaitForKey();
  }
  if (mode == "terminal") {
    container::SampleHost::RunTerminal();
    return WaitForKey();
  }
  if (argc < 6) {
    WriteUsage();
    return 0;
  }
  std::string secret;
  if (!ResolveSecret(argv[2], &secret)) {
    WriteUsage();
    return 0;
  }
  container::SampleHost::RunCustom(argv[1], secret, argv[3], argv[4], argv[5]);
  return WaitForKey();
}
