#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <nlohmann/json.hpp>

#include "domain/network_timeout.h"
#include "domain/page_style.h"
#include "domain/tab_bar_config.h"

namespace com::quandrel::veltor::domain {

// The parsed app.json of the running applet (or web.json of a web-page applet). Copies share
// the PageStyle records.
struct AppConfig {
  // Origin used when the document names none: the web origin of the offline-package host.
  static constexpr char kFallbackOriginUrl[] = "https://offline.veltor.local";

  QString root;
  QString entryPagePath;
  QStringList pages;
  QStringList tabPages;
  std::shared_ptr<PageStyle> window;
  NetworkTimeout networkTimeout;
  TabBarConfig tabBar;
  bool debug = false;
  bool resizable = false;
  bool frameset = false;
  int32_t mainStretch = 50;
  bool hideTabbar = false;
  bool parsed = false;
  nlohmann::json preloadRule;
  QString originUrl;

  // Fills the record from the app.json text: 0 when read, 1 when the text is not one valid
  // JSON text (the record is then unchanged). The page lists start empty on every parse, so
  // a relaunch in the same process cannot double them.
  int InitWithJsonString(const QString& text);

  // The page to open when `path` is asked for (empty: none in particular): path itself when
  // it is a candidate, else the entry page when it is one, else the first candidate; empty
  // when there is no candidate. The candidates are the tab pages in frameset mode with a
  // tab list (resizable and frameset both set), else the page list. Texts compare exactly.
  static QString ResolvePagePath(const AppConfig& config, const QString& path);

 private:
  void ReadFlags(const nlohmann::json& doc);
  void ReadWindow(const nlohmann::json& doc);
  void ReadPages(const nlohmann::json& doc);
  void ReadTabBar(const nlohmann::json& doc);
  void ReadFramesetData(const nlohmann::json& doc);
  void ReadNetworkTimeout(const nlohmann::json& doc);
};

}  // namespace com::quandrel::veltor::domain
