// Applet configuration: the input is read as every configuration text a package or a host
// hands the runtime: app.json (and the web.json of a web-page applet, read alike) with its
// page styles and tab bar, the project configuration of a web-page applet and the address of
// its entry page, a package's sub-package configuration and the scripts made from it, and the
// start settings that shape the applet window (with the screens of "__screens", kept to sizes
// real screens have). Every script made from a package's list must hold each address as one
// JSON string literal inside its template.
#include <QLoggingCategory>
#include <QRect>
#include <QTemporaryDir>
#include <QUrl>
#include <QVector>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/veltor_boot_config.h"
#include "domain/app_config.h"
#include "domain/json_util.h"
#include "domain/web_page_project.h"
#include "manager/sub_package_config.h"
#include "manager/window_options.h"
#include "webview/page_url.h"

namespace {

namespace domain = com::quandrel::veltor::domain;
namespace manager = com::quandrel::veltor::manager;
namespace JsonUtil = com::quandrel::veltor::util::JsonUtil;
using com::quandrel::veltor::service::VelTorBootConfig;
using com::quandrel::veltor::webview::PageUrl;

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

void ReadAppConfig(const QString& text) {
  domain::AppConfig config;
  if (config.InitWithJsonString(text) != 0) return;
  QStringList asked = config.pages + config.tabPages;
  asked << config.entryPagePath << QString() << QStringLiteral("pages/none/none");
  for (const bool resizable : {false, true}) {
    config.resizable = config.frameset = resizable;
    for (const QString& path : asked) {
      const QString page = domain::AppConfig::ResolvePagePath(config, path);
      Check(page.isEmpty() || config.pages.contains(page) || config.tabPages.contains(page),
            "the page to open is one of the candidates");
    }
  }
  for (const auto& style : config.window->pageStyles) Check(style != nullptr, "every page has its style");

  const domain::WebPageProject project = domain::WebPageProject::FromJsonText(text.toStdString());
  for (const QString& start : {QString(), QStringLiteral("a=1")}) {
    const QUrl entry(project.EntryUrl(config.originUrl, start));
    const QUrl mapped = PageUrl::Map(entry, config.originUrl);
    PageUrl::IsWebPageOf(mapped, config.originUrl);
  }
}

// Each script holds `src="${<literal>}"`, the literal one JSON string.
void CheckScript(const QString& script) {
  const std::string text = script.toStdString();
  const std::string open = "src=\"${";
  const std::string close = "}\"></script>`";
  const std::size_t from = text.find(open);
  const std::size_t to = text.rfind(close);
  Check(from != std::string::npos && to != std::string::npos && to > from, "a package script has its template");
  const nlohmann::json literal = JsonUtil::Parse(text.substr(from + open.size(), to - from - open.size()));
  Check(literal.is_string(), "the address is one string literal");
  Check(text.find(open, from + 1) == std::string::npos, "the address opens no second element");
}

void ReadSubPackageConfig(const std::string& text) {
  for (const bool main : {false, true}) {
    for (const bool lazy : {false, true}) {
      QStringList scripts;
      manager::SubPackageConfig::Scripts(text, QStringLiteral("/data/code/vtapp1/__APP__/"), main, lazy, &scripts);
      for (const QString& script : scripts) CheckScript(script);
    }
  }
}

QRect ScreenOf(const nlohmann::json& value) {
  const auto at = [&value](std::size_t i) {
    const nlohmann::json& item = value.is_array() && value.size() > i ? value[i] : nlohmann::json();
    return item.is_number_integer() ? static_cast<int>(std::clamp<int64_t>(item.get<int64_t>(), -16384, 16384)) : 0;
  };
  return QRect(at(0), at(1), std::max(at(2), 0), std::max(at(3), 0));
}

void ReadWindowOptions(const nlohmann::json& settings) {
  VelTorBootConfig config;
  from_json(nlohmann::json::object(), config);
  if (settings.is_object()) config.settings_ = settings;
  if (JsonUtil::GetBool(settings, "__embedded", false)) config.hwnd_ = QStringLiteral("0x1");
  const manager::WindowOptions options = manager::WindowOptions::FromConfig(config);
  QVector<QRect> screens;
  const nlohmann::json listed = JsonUtil::GetValue(settings, "__screens");
  if (listed.is_array()) {
    for (const nlohmann::json& screen : listed) screens.append(ScreenOf(screen));
  }
  const QRect primary = screens.isEmpty() ? QRect(0, 0, 1920, 1080) : screens.first();
  const QRect available = primary.adjusted(0, 0, 0, -40);
  for (const bool remembered : {false, true}) options.Compute(remembered, primary, available, screens);
  options.ResizableGeometry(QRect(10, 10, 800, 600), primary);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  ReadAppConfig(QString::fromUtf8(input.data(), static_cast<int>(input.size())));
  ReadSubPackageConfig(input);
  ReadWindowOptions(JsonUtil::Parse(input));
  return 0;
}
