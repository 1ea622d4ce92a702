#pragma once

#include <QString>

#include <string>

#include <nlohmann/json.hpp>

class DevTools;

namespace veltor_test {

// The address of a page of the sample `applet` (its body's "data-applet") once the page has
// its steps and, with `with_server`, has heard the platform server's address from its
// service; empty when no page of the runtime behind `dev_tools` does within `timeout_ms`.
QString FindSamplePage(const DevTools& dev_tools, const std::string& applet, int timeout_ms, bool with_server = true);

// The answer of the script API `api` called with `params` in `page` through the applet's
// bridge ("VelChatJSBridge.call"); null when none comes within `timeout_ms`.
nlohmann::json CallInPage(const DevTools& dev_tools, const QString& page, const std::string& api,
                          const nlohmann::json& params, int timeout_ms = 60000);

// What each page of the runtime shows of the sample scripts, for failure messages.
std::string SamplePageStates(const DevTools& dev_tools);

}  // namespace veltor_test
