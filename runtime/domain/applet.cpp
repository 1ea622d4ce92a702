/*
 * Reads the server's applet record from JSON into an Applet and answers whether its API list names
 * an API. FromJson takes the plain members of "data" first, then the domain lists, the source
 * file, the menu and the API information from "customData". The readers use the tolerant getters
 * of JsonUtil or test the type themselves, so a member of the wrong type leaves a gap instead of
 * stopping the read. Lists are only appended to, which is why the target has to be a new record.
 */
#include "domain/applet.h"

#include "domain/json_util.h"

namespace com::quandrel::veltor::domain {

namespace {

namespace json_util = util::JsonUtil;
using Json = nlohmann::json;

bool Has(const Json& object, const char* key) {
  // The const operator[] used after this test needs an object that holds the key, so the test has
  // to come first.
  return object.is_object() && object.contains(key);
}

// An array gives its elements, an object its member values, anything else itself.
void AppendElements(const Json& value, std::vector<Json>* out) {
  // Object keys are lost: {"a": 1, "b": 2} appends 1 and 2, an empty array appends nothing, and a
  // bare text appends itself.
  if (value.is_array() || value.is_object()) {
    for (const Json& element : value) out->push_back(element);
  } else {
    out->push_back(value);
  }
}

// The text elements of an array member; other elements are skipped.
template <typename List>
void AppendTexts(const Json& object, const char* key, List* out) {
  // GetValue gives null for a missing key or a non-object, so the array test below covers those
  // cases too.
  const Json list = json_util::GetValue(object, key);
  if (!list.is_array()) return;
  for (const Json& element : list) {
    if (element.is_string()) out->push_back(QString::fromStdString(element.get<std::string>()));
  }
}

}  // namespace

void Applet::FromJson(const Json& json, Applet& applet) {
  const QString hashcode = json_util::GetString(json, "hashcode");
  const Json data = json_util::GetValue(json, "data");
  applet.ReadData(data);
  applet.hashcode = hashcode;
  // Without customData the fields read below keep what the record already held.
  if (!Has(data, "customData")) return;
  const Json custom_data = data["customData"];
  applet.detailDescription = json_util::GetString(custom_data, "detailDescription");
  applet.ReadDomainLists(custom_data);
  // The two reads above cope with a customData of another type; the steps below call contains and
  // expect an object.
  if (!custom_data.is_object()) {
    applet.hasMenuInfo = false;
    return;
  }
  applet.ReadSourceFile(custom_data);
  // An absent member keeps the field, while one that is present but not a text empties it.
  if (custom_data.contains("versionDescription")) {
    applet.versionDescription = json_util::GetString(custom_data, "versionDescription");
  }
  applet.ReadMenuAndApiInfo(custom_data);
}

void Applet::ReadData(const Json& data) {
  name = json_util::GetString(data, "name");
  logo = json_util::GetString(data, "logo");
  appId = json_util::GetString(data, "appId");
  version = json_util::GetString(data, "version");
  developerId = json_util::GetString(data, "developerId");
  corporationId = json_util::GetString(data, "corporationId");
  coreDescription = json_util::GetString(data, "coreDescription");
  appClass = json_util::GetString(data, "appClass");
  created = json_util::GetString(data, "created");
  createdBy = json_util::GetString(data, "createdBy");
  groupId = json_util::GetString(data, "groupId");
  groupName = json_util::GetString(data, "groupName");
  needCrt = json_util::GetBool(data, "needCrt", false);
  sequence = json_util::GetInt(data, "sequence", 0);
  inGrayRelease = json_util::GetBool(data, "inGrayRelease", false);
  appType = json_util::GetString(data, "appType");
  isTemp = json_util::GetBool(data, "isTemp", false);
  isUserLimit = json_util::GetBool(data, "isUserLimit", false);
  privacySettingType = json_util::GetInt(data, "privacySettingType", 0);
  // Unlike its neighbours, this field keeps its value when the member is absent. GetInt converts
  // texts as well, so "3" also makes IsWebPage true.
  if (Has(data, "projectType")) projectType = json_util::GetInt(data, "projectType", 0);
  AppendTexts(data, "appTag", &appTag);
}

void Applet::ReadDomainLists(const Json& custom_data) {
  // A missing level gives null, and GetValue on null gives null again, so the chain needs no test
  // in between.
  const Json domains = json_util::GetValue(custom_data, "appRuntimeDomain");
  const Json whitelist = json_util::GetValue(domains, "whitelist");
  if (!whitelist.is_null()) AppendTexts(whitelist, "domains", &domainWhitelist);
  const Json blacklist = json_util::GetValue(domains, "blacklist");
  if (!blacklist.is_null()) AppendTexts(blacklist, "domains", &domainBlacklist);
}

void Applet::ReadSourceFile(const Json& custom_data) {
  const Json sources = json_util::GetValue(custom_data, "sourceFile");
  // Only the first source file is read; further entries are ignored.
  if (!sources.is_array() || sources.empty()) return;
  const Json& source = sources[0];
  fileMd5 = json_util::GetString(source, "fileMd5");
  url = json_util::GetString(source, "url");
  vkpkgSha256 = json_util::GetString(source, "vkpkgSha256");
  vkpkgUrl = json_util::GetString(source, "vkpkgUrl");
  // An empty array counts as well: hasSubPackages says that the member is an array, not that it
  // has entries.
  if (Has(source, "packages") && source["packages"].is_array()) {
    packages = source["packages"];
    hasSubPackages = true;
  }
  const Json config = json_util::GetValue(source, "packageConfig");
  if (config.is_object()) {
    // The type is tested first because get<bool> throws on anything but a boolean.
    if (config.contains("isLazyLoading") && config["isLazyLoading"].is_boolean()) {
      isLazyLoading = config["isLazyLoading"].get<bool>();
    }
    entryPagePath = json_util::GetString(config, "entryPagePath");
  }
}

void Applet::ReadMenuAndApiInfo(const Json& custom_data) {
  hasMenuInfo = false;
  if (custom_data.contains("menuInfoV2") || custom_data.contains("menuInfo")) {
    const Json v2 = json_util::GetValue(custom_data, "menuInfoV2");
    // Only an absent or null menuInfoV2 gives way to menuInfo; an empty object still wins, and
    // then yields no items.
    const Json menu = v2.is_null() ? json_util::GetValue(custom_data, "menuInfo") : v2;
    if (!menu.is_null()) {
      hasMenuInfo = true;
      if (Has(menu, "list")) AppendElements(menu["list"], &menuItems);
    }
  }
  const Json api_info = json_util::GetValue(custom_data, "apiInfo");
  if (!api_info.is_null()) {
    // An empty apiInfo sets the flag too, which tells an empty list from none.
    hasApiInfo = true;
    AppendElements(api_info, &apiInfo);
  }
}

bool Applet::HasApi(const QString& name) const {
  const std::string wanted = name.toStdString();
  for (const Json& entry : apiInfo) {
    if (!entry.is_object()) continue;
    const auto api_name = entry.find("apiName");
    // get_ref throws on another type, hence the text test before it; it compares without copying
    // the name.
    if (api_name != entry.end() && api_name->is_string() && api_name->get_ref<const std::string&>() == wanted) {
      return true;
    }
  }
  return false;
}

}  // namespace com::quandrel::veltor::domain
