// Calls per second through ApiManager::Dispatch to "getSetting" (a fixed answer, no I/O),
// beside SettingModule::Invoke called directly with the same request, in the same run.
// Each figure is the median of several passes; the ratio is registry time over direct time.
//
//   api_registry_bench [--calls N] [--passes N]
#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "apis/api_manager.h"
#include "apis/setting_module.h"
#include "domain/api_callbacks.h"
#include "bench_stats.h"

namespace {

using com::quandrel::veltor::domain::PageModel;
using com::quandrel::veltor::domain::VelTorBridgeModel;
using com::quandrel::veltor::service::ApiManager;
using com::quandrel::veltor::service::SettingModule;
using com::quandrel::veltor::util::ApiCallbacks;
using com::quandrel::veltor::util::ApiResponse;
using Clock = std::chrono::steady_clock;

VelTorBridgeModel Request() {
  VelTorBridgeModel request;
  request.C = QStringLiteral("getSetting");
  request.type = QStringLiteral("invoke");
  request.command = QStringLiteral("postMessage");
  request.callbackId = 7;
  request.paramsString = QStringLiteral("{}");
  return request;
}

// Nanoseconds per call of one pass.
double Pass(int calls, const std::function<void(VelTorBridgeModel&)>& call) {
  // Built once and copied for each call, because the callee gets a mutable reference and the
  // direct side writes its callbacks into it. The copy is inside the timed loop on both sides, so
  // it adds to both figures and draws their ratio towards 1.
  const VelTorBridgeModel model = Request();
  const auto start = Clock::now();
  for (int i = 0; i < calls; ++i) {
    VelTorBridgeModel request = model;
    call(request);
  }
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / calls;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int calls = 200000;
  int passes = 7;
  // Options are read as name and value pairs, so a last name without a value is ignored. Text that
  // is no number, or a value below 1, becomes 1, which keeps Pass from dividing by zero and leaves
  // Median at least one sample.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--calls") == 0) calls = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--passes") == 0) passes = std::max(1, std::atoi(argv[i + 1]));
  }
  auto page = std::make_shared<PageModel>();
  ApiManager registry(page);
  SettingModule module(page);
  long answered = 0;
  // Serves both sides, and on the direct side both callback slots; only answers with code 0 are
  // counted.
  auto count = [&answered](ApiResponse response) { answered += response.code == 0 ? 1 : 0; };

  const auto direct = [&](VelTorBridgeModel& request) {
    // Made anew for each call, so its allocation is part of the direct time.
    request.callbacks = std::make_shared<ApiCallbacks>(count, count, nullptr);
    module.Invoke(request, nullptr);
  };
  const auto dispatched = [&](VelTorBridgeModel& request) { registry.Dispatch(request, count, nullptr); };

  std::vector<double> direct_ns;
  std::vector<double> registry_ns;
  // The + 1 keeps at least one call when calls is below 10. These times are dropped, but the
  // answers still count.
  Pass(calls / 10 + 1, direct);  // warm-up
  Pass(calls / 10 + 1, dispatched);
  // The sides alternate, so a slow spell of the machine does not fall on one alone.
  for (int i = 0; i < passes; ++i) {
    direct_ns.push_back(Pass(calls, direct));
    registry_ns.push_back(Pass(calls, dispatched));
  }
  const double d = veltor_bench::Median(direct_ns);
  const double r = veltor_bench::Median(registry_ns);
  // Nanoseconds per call turned into a rate: 500 ns gives 2,000,000 calls/s.
  std::printf("direct SettingModule::Invoke   %9.0f calls/s  %7.1f ns/call\n", 1e9 / d, d);
  std::printf("ApiManager::Dispatch           %9.0f calls/s  %7.1f ns/call\n", 1e9 / r, r);
  // With the defaults the count reaches 2 * (20001 + 7 * 200000) = 2840002 if each call is
  // answered with code 0.
  std::printf("ratio registry/direct (time)   %9.2fx   (calls answered: %ld)\n", r / d, answered);
  return answered > 0 ? 0 : 1;
}
