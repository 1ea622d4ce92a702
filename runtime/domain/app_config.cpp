/*
 * Turns the applet's configuration text into an AppConfig and picks the page to open from it.
 * InitWithJsonString checks the text first, empties the lists and then lets one reader per section
 * fill its fields. The readers append to the lists, so the emptying has to come before them.
 * ResolvePagePath works on the finished record and changes nothing.
 */
#include "domain/app_config.h"

#include "domain/json_util.h"
#include "json_text.h"

namespace com::quandrel::veltor::domain {
namespace {

namespace JsonUtil = util::JsonUtil;
using Json = nlohmann::json;

// Present and not null.
const Json* Given(const Json& doc, const char* key) {
  // The returned pointer refers into doc and is valid only while doc lives unchanged.
  if (!doc.is_object()) return nullptr;
  auto it = doc.find(key);
  return (it == doc.end() || it->is_null()) ? nullptr : &*it;
}

void SetIfBoolean(const Json& doc, const char* key, bool& field) {
  // Stricter than JsonUtil::GetBool, which converts numbers and texts: here "debug": 1 leaves the
  // field as it was.
  const Json* value = Given(doc, key);
  if (value != nullptr && value->is_boolean()) field = value->get<bool>();
}

QString WithoutOneLeadingSlash(QString path) {
  // Only one slash goes: "//a.png" becomes "/a.png".
  if (path.startsWith(QLatin1Char('/'))) path.remove(0, 1);
  return path;
}

}  // namespace

int AppConfig::InitWithJsonString(const QString& text) {
  const std::string utf8 = text.toStdString();
  // A document nested deeper than the limit for text from other programs is refused like
  // one that is not JSON: every later copy of it (the preload rule) would recurse that deep.
  if (!JsonUtil::IsValid(utf8) || !platform::JsonDepthWithin(utf8, platform::kMaxPeerJsonDepth)) return 1;
  // A valid text may still be an array or a number; Given then finds no section, and the call
  // returns 0 all the same.
  const Json doc = Json::parse(utf8, nullptr, false, false);

  pages.clear();
  tabPages.clear();
  tabBar.list.clear();

  ReadFlags(doc);
  const Json* root_value = Given(doc, "root");
  // A missing or non-text root empties the field, whereas entryPagePath below keeps its value in
  // that case.
  root = root_value != nullptr ? JsonUtil::ToQString(*root_value) : QString();
  ReadWindow(doc);
  ReadPages(doc);
  const Json* entry = Given(doc, "entryPagePath");
  if (entry != nullptr && entry->is_string()) entryPagePath = JsonUtil::ToQString(*entry);
  ReadTabBar(doc);
  ReadFramesetData(doc);
  ReadNetworkTimeout(doc);
  originUrl = JsonUtil::GetQString(doc, "originUrl", kFallbackOriginUrl);
  parsed = true;
  const Json* preload = Given(doc, "preloadRule");
  if (preload != nullptr && preload->is_object()) preloadRule = *preload;
  return 0;
}

QString AppConfig::ResolvePagePath(const AppConfig& config, const QString& path) {
  const bool tab_mode = config.resizable && config.frameset && !config.tabBar.list.isEmpty();
  QStringList candidates;
  if (tab_mode) {
    for (const TabBarItem& item : config.tabBar.list) candidates.append(item.pagePath);
  } else {
    candidates = config.pages;
  }
  if (!path.isEmpty() && candidates.contains(path)) return path;
  // In tab mode an entry page that is no tab is passed over: with tabs a and b and entry page c,
  // an unknown path opens a.
  if (!config.entryPagePath.isEmpty() && candidates.contains(config.entryPagePath)) return config.entryPagePath;
  return candidates.isEmpty() ? QString() : candidates.first();
}

void AppConfig::ReadFlags(const Json& doc) {
  SetIfBoolean(doc, "debug", debug);
  SetIfBoolean(doc, "resizable", resizable);
  SetIfBoolean(doc, "frameset", frameset);
}

void AppConfig::ReadWindow(const Json& doc) {
  // A new record on each parse, so copies of this AppConfig that share the earlier one keep their
  // styles. It is set even when the document has no "window".
  window = std::make_shared<PageStyle>();
  const Json* window_value = Given(doc, "window");
  if (window_value == nullptr) return;
  window->ReadFrom(*window_value, false);
  const Json* page_values = Given(*window_value, "pages");
  if (page_values == nullptr || !page_values->is_object()) return;
  // Taken after the window's own values are read, because each page starts as a copy of base and
  // then reads its own entry on top.
  const PageStyle base = window->StyleValues();
  for (auto it = page_values->begin(); it != page_values->end(); ++it) {
    auto page = std::make_shared<PageStyle>(base);
    page->ReadFrom(it.value(), true);
    window->pageStyles.insert(QString::fromStdString(it.key()), page);
  }
}

void AppConfig::ReadPages(const Json& doc) {
  const Json* values = Given(doc, "pages");
  if (values == nullptr || !values->is_array()) return;
  for (const Json& value : *values) {
    // Entries that are not texts are dropped without failing the parse. The order is kept, since
    // ResolvePagePath falls back to the first page.
    if (value.is_string()) pages.append(JsonUtil::ToQString(value));
  }
}

void AppConfig::ReadTabBar(const Json& doc) {
  const Json* bar = Given(doc, "tabBar");
  // A tabBar that is not an object passes this test; the getters then give empty texts and no
  // list.
  if (bar == nullptr) return;
  tabBar.color = JsonUtil::GetQString(*bar, "color");
  tabBar.selectedColor = JsonUtil::GetQString(*bar, "selectedColor");
  tabBar.backgroundColor = JsonUtil::GetQString(*bar, "backgroundColor");
  tabBar.borderStyle = JsonUtil::GetQString(*bar, "borderStyle");
  tabBar.position = JsonUtil::GetQString(*bar, "position");
  tabBar.custom = JsonUtil::GetBool(*bar, "custom", false);
  const Json list = JsonUtil::GetValue(*bar, "list");
  if (list.is_array()) {
    for (const Json& element : list) {
      TabBarItem item;
      item.pagePath = JsonUtil::GetQString(element, "pagePath");
      item.text = JsonUtil::GetQString(element, "text");
      item.iconPath = WithoutOneLeadingSlash(JsonUtil::GetQString(element, "iconPath"));
      item.selectedIconPath = WithoutOneLeadingSlash(JsonUtil::GetQString(element, "selectedIconPath"));
      tabBar.list.append(item);
    }
  }
  // One path per item, empty ones included, so tabPages and tabBar.list share their indexes.
  for (const TabBarItem& item : tabBar.list) tabPages.append(item.pagePath);
}

void AppConfig::ReadFramesetData(const Json& doc) {
  const Json* data = Given(doc, "framesetData");
  if (data == nullptr) return;
  const int32_t stretch = JsonUtil::GetInt(*data, "mainStretch", 50);
  // A value outside 20 to 80 is dropped, not clamped: 90 leaves mainStretch as it was, while an
  // absent member gives 50.
  if (stretch >= 20 && stretch <= 80) mainStretch = stretch;
  hideTabbar = JsonUtil::GetBool(*data, "hideTabbar", false);
}

void AppConfig::ReadNetworkTimeout(const Json& doc) {
  const Json* timeouts = Given(doc, "networkTimeout");
  if (timeouts == nullptr) return;
  // Once the section exists, a missing member takes the default given here, whatever the field
  // held before.
  networkTimeout.request = JsonUtil::GetInt(*timeouts, "request", 60000);
  networkTimeout.connectSocket = JsonUtil::GetInt(*timeouts, "connectSocket", 60000);
  networkTimeout.uploadFile = JsonUtil::GetInt(*timeouts, "uploadFile", 60000);
  networkTimeout.downloadFile = JsonUtil::GetInt(*timeouts, "downloadFile", 60000);
  networkTimeout.connectTCPSocket = JsonUtil::GetInt(*timeouts, "connectTCPSocket", 2000);
}

}  // namespace com::quandrel::veltor::domain
