/*
 * Finds sample pages, calls script APIs in them and describes their state, all by evaluating
 * JavaScript through the debugging port. A page is named by its address: FindSamplePage returns
 * the one that CallInPage takes as `page`. Answers that come later are kept in the page's own
 * `window.__calls` and polled for, so nothing calls back into this code.
 */
#include "sample_page.h"

#include <QDeadlineTimer>

#include "dev_tools.h"

namespace veltor_test {

QString FindSamplePage(const DevTools& dev_tools, const std::string& applet, int timeout_ms, bool with_server) {
  // The multi-argument arg() fills both places in one pass; without `with_server`, %2 becomes
  // empty and the server clause drops out.
  const QString ready = QStringLiteral("document.body && document.body.dataset.applet === '%1' && !!window.SampleSteps%2")
                            .arg(QString::fromStdString(applet),
                                 with_server ? QStringLiteral(" && SampleSteps.server !== ''") : QString());
  // The deadline is checked only between passes: even a timeout of 0 gives one full pass, and a
  // pass over three unready pages can add about 3 s. Pages are listed anew each time, so one that
  // opens late is still found.
  QDeadlineTimer deadline(timeout_ms);
  do {
    for (const nlohmann::json& page : dev_tools.Pages()) {
      const QString url = QString::fromStdString(page.value("url", ""));
      if (url.isEmpty() || url.contains(QStringLiteral("service.html"))) continue;
      if (dev_tools.WaitUntil(url, ready, 1000)) return url;
    }
  } while (!deadline.hasExpired());
  return QString();
}

nlohmann::json CallInPage(const DevTools& dev_tools, const QString& page, const std::string& api,
                          const nlohmann::json& params, int timeout_ms) {
  // Ids are not reused, so an answer arriving after its call timed out fills its own slot and
  // cannot pass for a later call's.
  static int next_id = 0;
  const int id = ++next_id;
  // A falsy answer is stored as {} because the wait below tests for truth; a rejection ends the
  // wait too, as an object with `thrown`.
  dev_tools.Evaluate(page, QStringLiteral("window.__calls = window.__calls || {};"
                                          "VelChatJSBridge.call(%1, %2).then(function (r) { __calls[%3] = r || {}; },"
                                          " function (e) { __calls[%3] = {thrown: String(e)}; }); true")
                               .arg(QString::fromStdString(nlohmann::json(api).dump()),
                                    QString::fromStdString(params.dump()), QString::number(id)));
  if (!dev_tools.WaitUntil(page, QStringLiteral("!!(window.__calls && __calls[%1])").arg(id), timeout_ms)) return nullptr;
  return dev_tools.Evaluate(page, QStringLiteral("__calls[%1]").arg(id));
}

std::string SamplePageStates(const DevTools& dev_tools) {
  nlohmann::json states = nlohmann::json::array();
  for (const nlohmann::json& page : dev_tools.Pages()) {
    const QString url = QString::fromStdString(page.value("url", ""));
    if (url.isEmpty()) continue;
    // The service view is described as well, so each global is tested before use.
    states.push_back({{"url", url.toStdString()},
                      {"state", dev_tools.Evaluate(url, QStringLiteral(
                                                            "({applet: document.body && document.body.dataset.applet,"
                                                            " steps: !!window.SampleSteps, server: window.SampleSteps && "
                                                            "SampleSteps.server, bridge: !!window.VelChatJSBridge,"
                                                            " ready: document.readyState, body: document.body && document.body.innerHTML.slice(0, 300), results: window.SampleSteps && SampleSteps.results, scripts: Array.from(document.scripts).map(s => s.src).filter(s => s),"
                                                            " events: window.ServiceJSBridge && ServiceJSBridge.events.map(e => [e.event, e.viewId, JSON.stringify(e.data)]),"
                                                            " user: window.ServiceJSBridge && ServiceJSBridge.getUserInfo(),"
                                                            " heard: window.VelChatJSBridge && VelChatJSBridge.events && VelChatJSBridge.events.map(e => e.event)})"))}});
  }
  return states.dump();
}

}  // namespace veltor_test
