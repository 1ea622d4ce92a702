#include "webview/callback_script.h"

namespace com::quandrel::veltor::webview {
namespace {

thread_local const CallbackScript::Posting* g_posting = nullptr;

QLatin1String HandlerName(CallbackScript::Handler handler) {
  switch (handler) {
    case CallbackScript::kServiceHandler: return QLatin1String("ServiceJSBridge.invokeCallbackHandler('");
    case CallbackScript::kWebHandler: return QLatin1String("VelChatJSBridge.webInvokeCallbackHandler('");
    case CallbackScript::kPageHandler: break;
  }
  return QLatin1String("VelChatJSBridge.invokeCallbackHandler('");
}

}  // namespace

QString CallbackScript::Build(Handler handler, int64_t id, const QString& data) {
  // The id is a number and the data freshly written JSON, so nothing from the page can end
  // the literals early.
  const QLatin1String start = HandlerName(handler);
  const QString number = QString::number(id);
  QString script;
  script.reserve(start.size() + number.size() + data.size() + 4);
  script.append(start).append(number).append(QLatin1String("',")).append(data).append(QLatin1String(");"));
  return script;
}

CallbackScript::Posting::Posting(const QString& script, Parts parts)
    : outer_(g_posting), script_(script), parts_(std::move(parts)) {
  g_posting = this;
}

CallbackScript::Posting::~Posting() { g_posting = outer_; }

const CallbackScript::Parts* CallbackScript::Posted(const QString& script) {
  for (const Posting* posting = g_posting; posting != nullptr; posting = posting->outer_) {
    // The same shared text, not merely an equal one: only the chain's own script qualifies.
    if (!script.isEmpty() && script.constData() == posting->script_.constData()) return &posting->parts_;
  }
  return nullptr;
}

}  // namespace com::quandrel::veltor::webview
