// Applet records filled from the applet-info JSON the platform server sends.
#include <QString>
#include <nlohmann/json.hpp>
#include <ostream>

#include <gtest/gtest.h>

#include "domain/applet.h"
#include "storage_test_env.h"


namespace {

using com::quandrel::veltor::domain::Applet;
using Json = nlohmann::json;

// Starts from a default Applet, so a field the JSON does not touch shows its default. Json::parse
// throws on malformed text, so a slip in a test literal fails the test instead of passing as an
// empty record.
Applet Parse(const char* text) {
  Applet applet;
  Applet::FromJson(Json::parse(text), applet);
  return applet;
}

TEST(AppletTest, HashcodeAloneLeavesEverythingElseEmpty) {
  // The record is filled beforehand to tell two outcomes apart: a field the parser leaves alone
  // keeps its old value (appstore), while one it resets is emptied (appId), although the JSON has
  // no "data" at all.
  Applet applet;
  applet.appstore = QStringLiteral("kept");
  applet.appId = QStringLiteral("overwritten");
  Applet::FromJson(Json::parse(R"({"hashcode": "h"})"), applet);
  EXPECT_EQ(applet.hashcode, QStringLiteral("h"));
  EXPECT_EQ(applet.appstore, QStringLiteral("kept")) << "the appstore is not parsed";
  EXPECT_TRUE(applet.appId.isEmpty());
  EXPECT_TRUE(applet.fileMd5.isEmpty());
  EXPECT_FALSE(applet.needCrt || applet.hasSubPackages || applet.hasMenuInfo || applet.hasApiInfo);
  EXPECT_EQ(applet.sequence, 0);
  EXPECT_EQ(applet.projectType, 0);
  // Null, not an empty array: size() is 0 for both in nlohmann::json, so is_null() is what tells
  // them apart.
  EXPECT_TRUE(applet.packages.is_null());
  EXPECT_TRUE(applet.appTag.isEmpty() && applet.menuItems.empty() && applet.domainWhitelist.empty());
}

TEST(AppletTest, FullDescriptionFillsEveryField) {
  // Flags and numbers come in mixed JSON types: needCrt is the text "1", isTemp the number 1 and
  // inGrayRelease a real boolean, and all three must read as true. The texts "7" and "3" must
  // become the numbers 7 and 3.
  const Applet applet = Parse(R"({
    "hashcode": "hc",
    "data": {
      "appId": "vt1", "name": "Demo", "logo": "https://x/logo.png", "version": "1.2.0",
      "developerId": "d", "corporationId": "c", "coreDescription": "core", "appClass": "tool",
      "created": "2020", "createdBy": "me", "groupId": "g1", "groupName": "G",
      "needCrt": "1", "inGrayRelease": true, "sequence": "7", "appType": "t",
      "isTemp": 1, "isUserLimit": false, "privacySettingType": 2, "projectType": "3",
      "appTag": ["a", 5, "b"],
      "customData": {
        "detailDescription": "detail", "versionDescription": "vd",
        "appRuntimeDomain": {"whitelist": {"domains": ["w.com"]},
                             "blacklist": {"domains": ["b.com", null]}},
        "sourceFile": [
          {"fileMd5": "m1", "url": "u1", "vkpkgUrl": "v1", "vkpkgSha256": "s1",
           "packages": [{"name": "__APP__", "pages": ["pages/index"]}],
           "packageConfig": {"entryPagePath": "pages/index", "isLazyLoading": true}},
          {"fileMd5": "ignored"}
        ],
        "menuInfo": {"list": [{"id": 1}, {"id": 2}]},
        "apiInfo": {"k1": {"api": "a"}, "k2": {"api": "b"}}
      }
    }})");
  EXPECT_EQ(applet.appId, QStringLiteral("vt1"));
  EXPECT_EQ(applet.version, QStringLiteral("1.2.0"));
  EXPECT_EQ(applet.groupId, QStringLiteral("g1"));
  EXPECT_TRUE(applet.needCrt);
  EXPECT_TRUE(applet.inGrayRelease);
  EXPECT_EQ(applet.sequence, 7);
  EXPECT_TRUE(applet.isTemp);
  EXPECT_EQ(applet.privacySettingType, 2);
  EXPECT_EQ(applet.projectType, 3);
  // The number 5 in the middle is dropped, not turned into text, and the strings around it keep
  // their order.
  EXPECT_EQ(applet.appTag, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
  EXPECT_EQ(applet.detailDescription, QStringLiteral("detail"));
  EXPECT_EQ(applet.versionDescription, QStringLiteral("vd"));
  EXPECT_EQ(applet.domainWhitelist, std::vector<QString>{QStringLiteral("w.com")});
  EXPECT_EQ(applet.domainBlacklist, std::vector<QString>{QStringLiteral("b.com")});
  EXPECT_EQ(applet.fileMd5, QStringLiteral("m1")) << "only the first source counts";
  EXPECT_EQ(applet.vkpkgUrl, QStringLiteral("v1"));
  // Follows from the "packages" array of the first source; a packageConfig alone does not set it,
  // as package_config_without_packages below shows.
  EXPECT_TRUE(applet.hasSubPackages);
  EXPECT_EQ(applet.packages.size(), 1u);
  EXPECT_EQ(applet.entryPagePath, QStringLiteral("pages/index"));
  EXPECT_TRUE(applet.isLazyLoading);
  EXPECT_TRUE(applet.hasMenuInfo);
  EXPECT_EQ(applet.menuItems.size(), 2u);
  EXPECT_TRUE(applet.hasApiInfo);
  EXPECT_EQ(applet.apiInfo.size(), 2u) << "an object gives its member values";
  EXPECT_EQ(applet.hashcode, QStringLiteral("hc"));
}

// One JSON text and the check its parsed record must pass. The check is a plain function pointer,
// so a lambda given for it cannot capture anything. The name becomes part of the test's name,
// which gtest limits to letters, digits and underscores and wants unique within the suite.
struct FieldCase {
  const char* name;
  const char* json;
  bool (*holds)(const Applet&);
};

class AppletFieldTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(AppletFieldTest, FollowsTheTolerantRules) {
  EXPECT_TRUE(GetParam().holds(Parse(GetParam().json)));
}

// Wraps a customData value by joining adjacent string literals, so body must itself be a literal:
// CUSTOM("5") gives {"data": {"customData": 5}}.
#define CUSTOM(body) R"({"data": {"customData": )" body "}}"

// Several cases mark the line between absent and empty. A null menuInfoV2 counts as absent and
// gives way to menuInfo, but {} counts as a menu without items. In the same way a null apiInfo is
// absent, while the bare value 5 is kept as a list of one.
INSTANTIATE_TEST_SUITE_P(
    Fields, AppletFieldTest,
    ::testing::Values(
        FieldCase{"needcrt_text_true_is_false", R"({"data": {"needCrt": "true"}})",
                  [](const Applet& a) { return !a.needCrt; }},
        FieldCase{"needcrt_number_is_true", R"({"data": {"needCrt": 1}})",
                  [](const Applet& a) { return a.needCrt; }},
        FieldCase{"project_type_absent_is_zero", R"({"data": {}})",
                  [](const Applet& a) { return a.projectType == 0; }},
        FieldCase{"empty_source_file", CUSTOM(R"({"sourceFile": []})"),
                  [](const Applet& a) {
                    // With no first source to read, the fields taken from it must stay at their
                    // defaults rather than the parse failing.
                    return a.fileMd5.isEmpty() && a.url.isEmpty() && a.packages.is_null() &&
                           !a.hasSubPackages && a.entryPagePath.isEmpty();
                  }},
        FieldCase{"package_config_without_packages",
                  CUSTOM(R"({"sourceFile": [{"packageConfig": {"entryPagePath": "p"}}]})"),
                  [](const Applet& a) { return !a.hasSubPackages && a.entryPagePath == "p"; }},
        FieldCase{"lazy_loading_needs_a_boolean",
                  CUSTOM(R"({"sourceFile": [{"packageConfig": {"isLazyLoading": 1}}]})"),
                  [](const Applet& a) { return !a.isLazyLoading; }},
        FieldCase{"menu_v2_null_falls_back",
                  CUSTOM(R"({"menuInfoV2": null, "menuInfo": {"list": ["a", "b"]}})"),
                  [](const Applet& a) { return a.hasMenuInfo && a.menuItems.size() == 2; }},
        FieldCase{"menu_v2_empty_object", CUSTOM(R"({"menuInfoV2": {}})"),
                  [](const Applet& a) { return a.hasMenuInfo && a.menuItems.empty(); }},
        FieldCase{"no_menu_keys", CUSTOM(R"({})"), [](const Applet& a) { return !a.hasMenuInfo; }},
        FieldCase{"custom_data_not_an_object", CUSTOM(R"("text")"),
                  [](const Applet& a) { return !a.hasMenuInfo && a.fileMd5.isEmpty(); }},
        FieldCase{"api_info_single_value", CUSTOM(R"({"apiInfo": 5})"),
                  [](const Applet& a) { return a.hasApiInfo && a.apiInfo.size() == 1; }},
        FieldCase{"api_info_null", CUSTOM(R"({"apiInfo": null})"),
                  [](const Applet& a) { return !a.hasApiInfo; }},
        FieldCase{"version_description_only_when_present", CUSTOM(R"({})"),
                  [](const Applet& a) { return a.versionDescription.isEmpty(); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
