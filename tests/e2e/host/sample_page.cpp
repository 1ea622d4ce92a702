#include "sample_page.h"

#include <QDeadlineTimer>

#include "dev_tools.h"

namespace veltor_test {

QString FindSamplePage(const DevTools& dev_tools, const std::string& applet, int timeout_ms, bool with_server) {
  const QString ready = QStringLiteral("document.body && document.body.dataset.applet === '%1' && !!window.SampleSteps%2")
                            .arg(QString::fromStdString(applet),
                                 with_server ? QStringLiteral(" && SampleSteps.server !== ''") : QString());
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

std::string SamplePageStates(const DevTools& dev_tools) {
  nlohmann::json states = nlohmann::json::array();
  for (const nlohmann::json& page : dev_tools.Pages()) {
    const QString url = QString::fromStdString(page.value("url", ""));
    if (url.isEmpty()) continue;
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
