/*
 * Parses applet configuration texts and checks the record they fill. Most tests go through one
 * helper that expects the parse to succeed and hands back the record; the refusal tests call the
 * parser directly and look for untouched fields. Together they fix three rules: a refused document
 * changes nothing, a missing or mistyped value falls back to a default, and page styles start from
 * the window's styles. How strictly a value's type is read depends on the section it stands in.
 */
#include "domain/app_config.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using com::quandrel::veltor::domain::AppConfig;
using com::quandrel::veltor::domain::PageStyle;

// The check inside is not fatal: after a failed parse the caller still gets the record, and the
// text is printed to tell which input failed.
AppConfig Parsed(const char* text) {
  AppConfig config;
  EXPECT_EQ(config.InitWithJsonString(QString::fromUtf8(text)), 0) << text;
  return config;
}

TEST(AppConfig, EmptyObjectSetsOnlyTheAlwaysSetFields) {
  AppConfig config = Parsed("{}");
  EXPECT_TRUE(config.parsed);
  EXPECT_TRUE(config.root.isEmpty());
  // Stops the test here if there is no window, because the next lines dereference it.
  ASSERT_NE(config.window, nullptr);
  EXPECT_EQ(config.window->navigationStyle, "default");
  EXPECT_TRUE(config.window->pageStyles.isEmpty());
  EXPECT_TRUE(config.pages.isEmpty());
  // Without a "networkTimeout" key the timeouts stay 0. An empty object under that key gives the
  // real defaults instead, 60000 and 2000, as a later test shows.
  EXPECT_EQ(config.networkTimeout.request, 0);
  EXPECT_EQ(config.networkTimeout.connectTCPSocket, 0);
  EXPECT_EQ(config.mainStretch, 50);
  EXPECT_EQ(config.originUrl, AppConfig::kFallbackOriginUrl);
  EXPECT_TRUE(config.preloadRule.is_null());
}

// One record goes through all the bad texts, so a field set by any of them would still show in the
// checks after the loop.
TEST(AppConfig, InvalidTextLeavesTheRecordUnchanged) {
  AppConfig config;
  for (const char* text : {"", "{", "{} x", "{/*c*/}"}) {
    EXPECT_EQ(config.InitWithJsonString(text), 1) << text;
  }
  EXPECT_FALSE(config.parsed);
  EXPECT_EQ(config.window, nullptr);
  EXPECT_TRUE(config.originUrl.isEmpty());
}

// "pages" is valid and stands before the deep part, so an empty list afterwards shows that nothing
// is stored until the whole document has been accepted. The limit lies between the two depths
// used: 500 nested arrays pass and 100000 are refused with an ordinary error code.
TEST(AppConfig, ADocumentNestedTooDeepLeavesTheRecordUnchanged) {
  AppConfig config;
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_EQ(config.InitWithJsonString(QString::fromStdString(R"({"pages":["a"],"preloadRule":{"a":)" + deep + "}}")), 1);
  EXPECT_FALSE(config.parsed);
  EXPECT_TRUE(config.pages.isEmpty());
  const std::string nested = std::string(500, '[') + std::string(500, ']');
  EXPECT_EQ(config.InitWithJsonString(QString::fromStdString(R"({"preloadRule":{"a":)" + nested + "}}")), 0);
}

// Any complete JSON value counts as a parsed document. One that is not an object simply has no
// keys, so the defaults apply and the window still exists.
TEST(AppConfig, ValidNonObjectDocumentsParseWithDefaults) {
  for (const char* text : {"[]", "3", "null", "\"x\""}) {
    AppConfig config = Parsed(text);
    EXPECT_TRUE(config.parsed);
    EXPECT_NE(config.window, nullptr);
  }
}

// Window values are read leniently: the number 1 is true, "0" is false and "30" is 30. An empty
// navigationStyle counts as missing and becomes "default".
TEST(AppConfig, WindowStylesAndPerPageOverrides) {
  AppConfig config = Parsed(R"({
    "window": {"navigationBarTitleText": "A", "navigationStyle": "", "navigationBarHideMoreButton": 1,
               "onReachBottomDistance": "30", "enablePullDownRefresh": "0",
               "pages": {"p/x": {"navigationBarTextStyle": "white"},
                         "p/y": {"navigationBarTitleText": 5, "homeButton": true},
                         "p/z": "not an object"}}})");
  const PageStyle& window = *config.window;
  EXPECT_EQ(window.navigationBarTitleText, "A");
  EXPECT_EQ(window.navigationStyle, "default");
  EXPECT_TRUE(window.navigationBarHideMoreButton);
  EXPECT_EQ(window.onReachBottomDistance, 30);
  EXPECT_FALSE(window.enablePullDownRefresh);
  // The lookups below dereference what value() returns, so all three pages must be present first.
  ASSERT_EQ(window.pageStyles.size(), 3);

  // Page x names one key and takes the others from the window, but not the window's map of pages,
  // which would nest styles inside styles.
  const PageStyle& x = *window.pageStyles.value("p/x");
  EXPECT_EQ(x.navigationBarTitleText, "A");
  EXPECT_EQ(x.navigationBarTextStyle, "white");
  EXPECT_TRUE(x.navigationBarHideMoreButton);
  EXPECT_TRUE(x.pageStyles.isEmpty());

  const PageStyle& y = *window.pageStyles.value("p/y");
  EXPECT_EQ(y.navigationBarTitleText, "");  // a present key of another type resets to the fallback
  EXPECT_TRUE(y.homeButton);
  // An entry that is not an object still gets a style, a plain copy of the window's values.
  EXPECT_EQ(window.pageStyles.value("p/z")->navigationBarTitleText, "A");
  // The "white" set for p/x must not leak back into the window it was derived from.
  EXPECT_TRUE(window.navigationBarTextStyle.isEmpty());
}

// Stricter than the window's flags: here 1 and "true" both leave the flag false.
TEST(AppConfig, TopLevelFlagsTakeJsonBooleansOnly) {
  AppConfig config = Parsed(R"({"debug": 1, "resizable": true, "frameset": "true"})");
  EXPECT_FALSE(config.debug);
  EXPECT_TRUE(config.resizable);
  EXPECT_FALSE(config.frameset);
}

// The two lists treat a bad entry differently. "pages" drops the 3, while the tab list keeps an
// empty item for the 7, so positions still match the configuration. Icon paths lose exactly one
// leading slash, so "//x" becomes "/x"; page paths keep theirs.
TEST(AppConfig, TabBarItemsAndTabPages) {
  AppConfig config = Parsed(R"({
    "pages": ["pages/a", "pages/b", 3],
    "entryPagePath": "pages/b",
    "tabBar": {"color": "#111", "selectedColor": "#222", "position": "top", "custom": "1",
               "list": [{"pagePath": "/pages/a", "text": "A", "iconPath": "/img/a.png", "selectedIconPath": "//x"},
                        {"pagePath": "pages/b", "iconPath": "img/b.png"},
                        7]}})");
  EXPECT_EQ(config.pages, (QStringList{"pages/a", "pages/b"}));
  EXPECT_EQ(config.entryPagePath, "pages/b");
  EXPECT_EQ(config.tabBar.color, "#111");
  EXPECT_EQ(config.tabBar.position, "top");
  EXPECT_TRUE(config.tabBar.custom);
  ASSERT_EQ(config.tabBar.list.size(), 3);
  EXPECT_EQ(config.tabBar.list[0].pagePath, "/pages/a");
  EXPECT_EQ(config.tabBar.list[0].iconPath, "img/a.png");
  EXPECT_EQ(config.tabBar.list[0].selectedIconPath, "/x");
  EXPECT_EQ(config.tabBar.list[1].iconPath, "img/b.png");
  EXPECT_TRUE(config.tabBar.list[2].pagePath.isEmpty());
  // Runs parallel to tabBar.list, with an empty text at index 2 for the malformed item.
  EXPECT_EQ(config.tabPages, (QStringList{"/pages/a", "pages/b", ""}));
}

// Both lists are filled by appending items, so a parse has to start from empty lists when a record
// is reused.
TEST(AppConfig, ASecondParseDoesNotDoubleTheLists) {
  AppConfig config;
  const char* text = R"({"pages": ["a", "b"], "tabBar": {"list": [{"pagePath": "a"}]}})";
  ASSERT_EQ(config.InitWithJsonString(text), 0);
  ASSERT_EQ(config.InitWithJsonString(text), 0);
  EXPECT_EQ(config.pages, (QStringList{"a", "b"}));
  EXPECT_EQ(config.tabPages, QStringList{"a"});
  EXPECT_EQ(config.tabBar.list.size(), 1);
}

struct FramesetCase {
  const char* text;
  int stretch;
  bool hide;
};
class AppConfigFrameset : public ::testing::TestWithParam<FramesetCase> {};
// Both bounds are included: 20 and 80 are kept, while 19 and 81 fall back to 50. A number given as
// text is accepted too, so "30" gives 30.
TEST_P(AppConfigFrameset, AcceptsStretchBetweenTwentyAndEighty) {
  AppConfig config = Parsed(GetParam().text);
  EXPECT_EQ(config.mainStretch, GetParam().stretch) << GetParam().text;
  EXPECT_EQ(config.hideTabbar, GetParam().hide) << GetParam().text;
}
INSTANTIATE_TEST_SUITE_P(
    Cases, AppConfigFrameset,
    ::testing::Values(FramesetCase{R"({"framesetData": {"mainStretch": 80}})", 80, false},
                      FramesetCase{R"({"framesetData": {"mainStretch": 20, "hideTabbar": true}})", 20, true},
                      FramesetCase{R"({"framesetData": {"mainStretch": 81}})", 50, false},
                      FramesetCase{R"({"framesetData": {"mainStretch": 19}})", 50, false},
                      FramesetCase{R"({"framesetData": {"mainStretch": "30"}})", 30, false},
                      FramesetCase{R"({"framesetData": {}})", 50, false},
                      FramesetCase{R"({"framesetData": null})", 50, false}));

// A present but empty "networkTimeout" fills in the defaults, and connectTCPSocket has its own,
// 2000 rather than 60000. A preloadRule that is not an object is dropped and stays null.
TEST(AppConfig, NetworkTimeoutsOriginAndPreloadRules) {
  AppConfig empty = Parsed(R"({"networkTimeout": {}, "preloadRule": [1]})");
  EXPECT_EQ(empty.networkTimeout.request, 60000);
  EXPECT_EQ(empty.networkTimeout.connectSocket, 60000);
  EXPECT_EQ(empty.networkTimeout.uploadFile, 60000);
  EXPECT_EQ(empty.networkTimeout.downloadFile, 60000);
  EXPECT_EQ(empty.networkTimeout.connectTCPSocket, 2000);
  EXPECT_TRUE(empty.preloadRule.is_null());

  AppConfig given = Parsed(R"({"networkTimeout": {"request": "5000", "connectTCPSocket": 100},
                               "originUrl": "https://h5.example.test", "root": "src",
                               "preloadRule": {"pages/a": {"packages": ["sub"]}}})");
  EXPECT_EQ(given.networkTimeout.request, 5000);
  EXPECT_EQ(given.networkTimeout.connectTCPSocket, 100);
  EXPECT_EQ(given.originUrl, "https://h5.example.test");
  EXPECT_EQ(given.root, "src");
  EXPECT_EQ(given.preloadRule["pages/a"]["packages"][0], "sub");

  // An empty origin counts as a missing one, so the fallback address is used.
  AppConfig empty_origin = Parsed(R"({"originUrl": ""})");
  EXPECT_EQ(empty_origin.originUrl, AppConfig::kFallbackOriginUrl);
}

}  // namespace
