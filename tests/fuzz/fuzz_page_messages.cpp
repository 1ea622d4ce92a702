// Page messages: the input is the text a page hands the native side, read as the bridge
// record, as an asynchronous bridge query of each kind of view, and as a request on the
// synchronous prompt road. Behind the command chain a dispatcher answers every call with the
// call's own parameters, so the parameters' check and the callback scripts run on page text.
// Every record that reaches a component is checked: records built from page text carry no
// routing tag, and every callback script is one call whose data argument is JSON, so nothing a
// page sends can end the script's literals.
#include <QCoreApplication>
#include <QLoggingCategory>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "domain/json_util.h"
#include "domain/page_model.h"
#include "domain/veltor_bridge_model.h"
#include "page_message_targets.h"
#include "webview/api_dispatcher.h"
#include "webview/bridge_query_handler.h"
#include "webview/command_invoker.h"

namespace {

namespace domain = com::quandrel::veltor::domain;
namespace util = com::quandrel::veltor::util;
namespace webview = com::quandrel::veltor::webview;
namespace JsonUtil = util::JsonUtil;

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

// Answers every call with its own parameters, code by the call's id.
class EchoDispatcher : public webview::ApiDispatcher {
 public:
  void Dispatch(domain::VelTorBridgeModel& record, ResultCallback callback, nlohmann::json* result) override {
    const nlohmann::json params = JsonUtil::Parse(record.paramsString.toStdString());
    if (result != nullptr) *result = params;
    util::ApiResponse response(params);
    response.SetCode(static_cast<int>(static_cast<uint64_t>(record.callbackId) % 3));
    callback(response);
  }
};

class RecordingCallback : public domain::RouterCallback {
 public:
  void Success(const QString&) override { ++answers; }
  void Failure(int, const QString&) override { ++answers; }
  int answers = 0;
};

// A callback script: a known opening, the decimal call id, "'," and a JSON value, then ");".
void CheckCallbackScript(const QString& script) {
  static const char* const kOpenings[] = {"ServiceJSBridge.invokeCallbackHandler('",
                                          "VelChatJSBridge.invokeCallbackHandler('",
                                          "VelChatJSBridge.webInvokeCallbackHandler('"};
  const std::string text = script.toStdString();
  std::size_t at = std::string::npos;
  for (const char* opening : kOpenings) {
    if (text.rfind(opening, 0) == 0) at = std::strlen(opening);
  }
  Check(at != std::string::npos, "a callback script opens with a known call");
  if (text[at] == '-') ++at;
  const std::size_t digits = text.find_first_not_of("0123456789", at);
  Check(digits != std::string::npos && digits > at && text.compare(digits, 2, "',") == 0, "the call id is a number");
  Check(text.size() >= digits + 4 && text.compare(text.size() - 2, 2, ");") == 0, "the script ends the call");
  Check(JsonUtil::IsValid(text.substr(digits + 2, text.size() - digits - 4)), "the script's data is JSON");
}

void CheckPosted(const QString& /*slot*/, const VelTorBridgeModel& record) {
  if (record.extraCommand.isEmpty()) return;
  // Only native code sets the tag, and then on a callback script it wrote itself.
  Check(record.extraCommand == QLatin1String("__execute_service_bridge") ||
            record.extraCommand == QLatin1String("__execute_js_bridge"),
        "a record built from page text carries a routing tag");
  CheckCallbackScript(record.paramsString);
}

struct Process {
  Process() {
    static int argc = 1;
    static char name[] = "fuzz_page_messages";
    static char* argv[] = {name, nullptr};
    application = std::make_unique<QCoreApplication>(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
    domain::VelTorBridgeModel::RegisterMetaType();
  }
  std::unique_ptr<QCoreApplication> application;
  PageMessageTargets targets{CheckPosted};
};

constexpr domain::PageType kKinds[] = {domain::kPageService, domain::kPageNormal, domain::kPageWebView,
                                       domain::kPageWebEntry, domain::kPageBuiltIn};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  new Process;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const QString text = QString::fromUtf8(input.data(), static_cast<int>(input.size()));
  const domain::VelTorBridgeModel record(JsonUtil::Parse(input));
  for (const QString& id : record.webviewIds) id.toLongLong();

  for (domain::PageType kind : kKinds) {
    auto page = std::make_shared<domain::PageModel>(7, QStringLiteral("pages/index/index"), QString(), QString(),
                                                    QString(), kind);
    auto invoker = std::make_shared<webview::CommandInvoker>(std::make_shared<EchoDispatcher>());
    webview::BridgeQueryHandler handler(page, invoker);
    auto callback = std::make_shared<RecordingCallback>();
    Check(handler.OnQuery(text, callback), "every query is handled");
    Check(callback->answers <= 1, "a query is answered at most once");
    QString answer;
    if (handler.OnPrompt(text, &answer) == webview::BridgeQueryHandler::PromptOutcome::kAnswered) {
      Check(JsonUtil::IsValid(answer.toStdString()), "a prompt's answer is JSON");
    }
  }
  return 0;
}
