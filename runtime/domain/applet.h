#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <vector>

namespace com::quandrel::veltor::domain {

// One applet as the platform server describes it: identity, package sources, sub-packages,
// menu and API information and domain lists. A plain copyable value.
struct Applet {
  QString appId;
  QString name;
  QString logo;
  QString versionDescription;
  QString version;
  QString appstore;  // set by whoever fetched the record (the domain hash); not parsed
  QString fileMd5;
  QString url;
  QString vkpkgUrl;
  QString vkpkgSha256;
  QString developerId;
  QString corporationId;
  QString coreDescription;
  QString detailDescription;
  QString appClass;
  QString created;
  QString createdBy;
  QString groupId;
  QString groupName;
  bool needCrt = false;
  bool inGrayRelease = false;
  int32_t sequence = 0;
  QString appType;
  bool isTemp = false;
  bool isUserLimit = false;
  QString hashcode;
  bool hasSubPackages = false;
  QString entryPagePath;
  nlohmann::json packages;  // the package entries, or null
  int32_t privacySettingType = 0;
  QStringList appTag;
  bool hasMenuInfo = false;
  bool isLazyLoading = false;
  std::vector<nlohmann::json> menuItems;
  bool hasApiInfo = false;
  std::vector<nlohmann::json> apiInfo;
  std::vector<QString> domainWhitelist;
  std::vector<QString> domainBlacklist;
  static constexpr int32_t kWebPageProject = 3;
  int32_t projectType = 0;  // kWebPageProject: a web page served from its own address

  bool IsWebPage() const { return projectType == kWebPageProject; }

  // Fills applet from the applet-info JSON ({"data": {...}, "hashcode": ...}). Tolerant:
  // absent members and members of another type leave or set the defaults; never fails.
  // Callers pass a record they have just created (with its appstore set, where they know it).
  static void FromJson(const nlohmann::json& json, Applet& applet);

  // Whether the platform's API list names the API: an entry is an object whose "apiName" is
  // a text equal to the name.
  bool HasApi(const QString& name) const;

 private:
  void ReadData(const nlohmann::json& data);
  void ReadDomainLists(const nlohmann::json& custom_data);
  void ReadSourceFile(const nlohmann::json& custom_data);
  void ReadMenuAndApiInfo(const nlohmann::json& custom_data);
};

}  // namespace com::quandrel::veltor::domain

Q_DECLARE_METATYPE(com::quandrel::veltor::domain::Applet)
