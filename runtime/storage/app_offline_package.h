#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <nlohmann/json.hpp>

#include "domain/applet.h"
#include "domain/base_library.h"
#include "domain/package_source.h"
#include "storage/applet_icon_fetcher.h"

namespace com::quandrel::veltor::manager {

class ProxyMethodRequester;

// How an offline install ended.
enum OfflineCallbackType : int32_t {
  kOfflineSucceeded = 0,    // installed
  kOfflineUnavailable = 1,  // the host supplied nothing usable
  kOfflineBroken = 2,       // the host's archive was unpacked but its content is unusable
};

// Installs the base library and the applet from archives that the host application hands
// over through its proxy methods "offline_basic" and "offline_applet", instead of letting
// the runtime download them. Each request ends with exactly one completion signal; the
// lifecycle falls back to the platform server unless it reports success. Main thread only.
class AppOfflinePackage : public QObject {
  Q_OBJECT

 public:
  // Neither pointer is owned. Without a proxy every request ends as if the host had not
  // answered; without an icon fetcher no logo or menu icons are fetched after an install.
  AppOfflinePackage(AppletIconFetcher* icons, ProxyMethodRequester* proxy,
                    QObject* parent = nullptr);

  // Installs the base library from the host's answer data ({"path": archive}).
  void OnOfflineBaseLibrary(nlohmann::json data);
  // Unpacks the applet archive of the host's answer data, then installs it.
  void OnOfflineApplet(nlohmann::json data);
  // Installs the packages of the unpacked applet archive and stores its information.
  void InstallOfflineApplet(const nlohmann::json& applet_info);
  // Decompresses the zstd-compressed package source into target, checking the digest of the
  // compressed bytes; true when target was replaced. The source is removed in every case.
  static bool DecompressPackageFile(const QString& source, const QString& target,
                                    const domain::PackageSource& package_source);

 signals:
  void OfflineAppletDone(com::quandrel::veltor::manager::OfflineCallbackType offline_callback_type,
                         const com::quandrel::veltor::domain::Applet& applet);
  void OfflineBaseLibraryDone(
      com::quandrel::veltor::manager::OfflineCallbackType offline_callback_type,
      const com::quandrel::veltor::domain::BaseLibrary& base_library);

 public slots:
  void GetOfflineAppletInfo();
  void GetOfflineBaseLibrary();

 private:
  // The "path" of an answer that names an existing file, or an empty text after the log
  // line of what is missing (prefix names the request in it).
  static QString ArchivePath(const nlohmann::json& data, const char* prefix);
  void Request(const char* method, void (AppOfflinePackage::*handler)(nlohmann::json));
  void FailBaseLibrary(OfflineCallbackType type);
  void FailApplet(OfflineCallbackType type);
  // Moves the offline file of one package to its target; false when it is not there.
  bool InstallPackage(const domain::Applet& applet, const nlohmann::json& package,
                      const QString& folder);

  AppletIconFetcher* icons_;
  ProxyMethodRequester* proxy_;
};

}  // namespace com::quandrel::veltor::manager

Q_DECLARE_METATYPE(com::quandrel::veltor::manager::OfflineCallbackType)
