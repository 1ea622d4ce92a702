/*
 * Turns an archive supplied by the host application into installed packages of the base library or
 * the applet. A request goes out through the proxy; its answer is checked for a usable path, the
 * archive is unpacked into a data folder, and the JSON description found there tells which package
 * files to expect. Each package then reaches its final path by a rename or by decompression with a
 * digest check. The database record is written after the files are in place, and the success
 * signal follows it.
 */
#include "storage/app_offline_package.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <cstdio>

#include "app/path_util.h"
#include "app/staged_file.h"
#include "app/veltor_service.h"
#include "app/zip_util.h"
#include "domain/json_util.h"
#include "domain/log_category.h"
#include "storage/applet_info_repository.h"
#include "storage/base_library_repository.h"
#include "storage/package_passwords.h"
#include "storage/package_store.h"
#include "storage/proxy_method_requester.h"
#include "storage/stored_packages.h"
#include "veltor_sdkcore_business.h"

namespace com::quandrel::veltor::manager {

namespace {

namespace json_util = util::JsonUtil;
using Json = nlohmann::json;
using service::PackageStore;
using service::VelTorService;

// Bytes read per step while decompressing, 16 KiB, so a large package is not held in memory as a
// whole.
constexpr qint64 kChunkSize = 16384;

const service::VelTorBootConfig& Config() { return VelTorService::GetInstance().GetConfig(); }

QString Dump(const Json& value) { return json_util::Dump(value); }

// The result is dropped on purpose of cleanup: a file that is already gone is no error here.
void Remove(const QString& path) { QFile::remove(path); }

// The description file of an unpacked archive; null when it is missing or no JSON.
Json ReadJsonFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return nullptr;
  return json_util::Parse(file.readAll().toStdString());
}

// Puts source in place of target in one rename, so the package in use stays as it was
// until then and after a move that fails. A failed move is a failed install.
bool MoveInPlace(const QString& source, const QString& target) {
  if (source.isEmpty() || target.isEmpty() || !QFileInfo(source).isFile()) return false;
  // QFile::rename refuses an existing target, while the POSIX rename replaces it atomically. It
  // works within one file system; across two it fails and the result is false.
  return std::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0;
}

// Any algorithm other than SHA-256 falls back to MD5, so the digest is then compared as 32 hex
// digits.
QCryptographicHash::Algorithm DigestOf(const domain::PackageSource& source) {
  return source.hashAlgorithm == QCryptographicHash::Sha256 ? QCryptographicHash::Sha256
                                                            : QCryptographicHash::Md5;
}

}  // namespace

AppOfflinePackage::AppOfflinePackage(AppletIconFetcher* icons, ProxyMethodRequester* proxy,
                                     QObject* parent)
    : QObject(parent), icons_(icons), proxy_(proxy) {
  // Queued connections look up signal arguments by name at run time, so the registered name has to
  // match the fully qualified one written in the signal declarations.
  qRegisterMetaType<OfflineCallbackType>("com::quandrel::veltor::manager::OfflineCallbackType");
}

void AppOfflinePackage::Request(const char* method,
                                void (AppOfflinePackage::*handler)(nlohmann::json)) {
  // The callback may outlive this object. The guarded pointer turns null on destruction, and a
  // late answer is then dropped instead of calling into freed memory.
  QPointer<AppOfflinePackage> self(this);
  auto callback = [self, handler](Json data) {
    if (self) (self.data()->*handler)(std::move(data));
  };
  // Without a proxy the handler runs before Request returns, and with it the completion signal, so
  // receivers must be connected before a request is made.
  if (!proxy_) {
    callback(Json::object());  // no way to ask the host: as if it had not answered
    return;
  }
  proxy_->RequestProxyMethod(method, Json::object(), callback);
}

void AppOfflinePackage::GetOfflineBaseLibrary() {
  Request("offline_basic", &AppOfflinePackage::OnOfflineBaseLibrary);
}

void AppOfflinePackage::GetOfflineAppletInfo() {
  Request("offline_applet", &AppOfflinePackage::OnOfflineApplet);
}

QString AppOfflinePackage::ArchivePath(const Json& data, const char* prefix) {
  const QString name = QLatin1String(prefix);
  if (PackageStore::IsEmptyJson(data)) {
    VT_LOG(Error).noquote() << name + " offline callback has no data";
    return QString();
  }
  // The order of the tests matters: operator[] on a const object needs the key to exist, and
  // contains has no meaning for a value that is no object.
  if (!data.is_object() || !data.contains("path") || !data["path"].is_string()) {
    VT_LOG(Error).noquote() << name + " offline callback not has path param";
    return QString();
  }
  const QString path = json_util::GetQString(data, "path");
  if (!QFileInfo::exists(path)) {
    VT_LOG(Error).noquote() << name + " path:" << path << " not exists";
    return QString();
  }
  return path;
}

// The record sent along is default-constructed, so receivers have to look at the type before they
// use it.
void AppOfflinePackage::FailBaseLibrary(OfflineCallbackType type) {
  emit OfflineBaseLibraryDone(type, domain::BaseLibrary());
}

void AppOfflinePackage::FailApplet(OfflineCallbackType type) {
  emit OfflineAppletDone(type, domain::Applet());
}

// Runs the whole base library install: unpack, read framework.json, pick the package form, put it
// in place, store the record. Each failing step returns through FailBaseLibrary, which keeps the
// result at one signal per answer.
void AppOfflinePackage::OnOfflineBaseLibrary(Json data) {
  VT_LOG(Debug).noquote() << "GetOfflineBasicLibrary data:" << Dump(data);
  const QString archive = ArchivePath(data, "GetOfflineBasicLibrary");
  if (archive.isEmpty()) return FailBaseLibrary(kOfflineUnavailable);
  VT_LOG(Info).noquote() << "GetOfflineBaseLibrary RequestProxyMethod callback path:" << archive;

  const QString folder = util::PathUtil::DataPath(Config().domain_md5_);
  const QString description = folder + QStringLiteral("/framework.json");
  if (!util::ZipUtil::Unzip(archive, folder, QString::fromStdString(util::OfflineBaseLibraryPassword()))) {
    VT_LOG(Error).noquote() << "GetOfflineBasicLibrary unzip err";
    return FailBaseLibrary(kOfflineUnavailable);
  }
  const Json document = ReadJsonFile(description);
  if (document.is_null()) {
    VT_LOG(Error).noquote() << "GetOfflineBasicLibrary read framework.json error";
    // Without the description there is no telling which form of package was unpacked, so both
    // possible names are removed along with it.
    for (const char* name : {"/framework.json", "/framework.zip", "/framework.vkpkg.z"}) {
      Remove(folder + QLatin1String(name));
    }
    return FailBaseLibrary(kOfflineBroken);
  }
  VT_LOG(Debug).noquote() << "GetOfflineBasicLibrary base_library_obj:" << Dump(document);

  const Json info = json_util::GetValue(document, "data");
  const domain::PackageSource source = domain::PackageSource::Select(info);
  // This one number decides the target path, the name of the unpacked file and the way of
  // installing it, and is stored in the record for SetupFramework to choose its reader by.
  const int32_t type = source.fileType == domain::PackageSource::kPacked ? 2 : 1;
  const domain::BaseLibrary record{Config().domain_md5_, json_util::GetQString(info, "version", ""),
                                   json_util::GetQString(info, "desc", ""), type};
  // Empty when the version cannot name a file: such a package cannot be installed.
  const QString target = util::PathUtil::FrameworkPackagePath(record.appstore, record.version, type);
  const QString offline =
      folder + (type == 2 ? QStringLiteral("/framework.vkpkg.z") : QStringLiteral("/framework.zip"));
  VT_LOG(Debug).noquote() << "file_path:" << target << " ,offline_path:" << offline;
  if (!QFileInfo::exists(offline)) {
    VT_LOG(Error).noquote() << "offline_path: " << offline << "not exists";
    // A broken archive costs nothing that works: a package already in place stays.
    Remove(description);
    return FailBaseLibrary(kOfflineBroken);
  }
  // The packed form is decompressed into target while its digest is computed; a zip is renamed as
  // it stands. The empty target is tested here for the first branch, since MoveInPlace tests its
  // own arguments.
  const bool installed = type == 2 ? !target.isEmpty() && DecompressPackageFile(offline, target, source)
                                   : MoveInPlace(offline, target);
  if (!installed) {
    VT_LOG(Error).noquote() << "offline package invalid";
    Remove(description);
    return FailBaseLibrary(kOfflineBroken);
  }
  Remove(description);
  // The order counts: the package stands at target before the record names it, and the signal
  // comes after both, so a receiver may go on to open the library at once.
  service::StoredPackages::Remember(target);
  service::BaseLibraryRepository::UpsertModel(record);
  emit OfflineBaseLibraryDone(kOfflineSucceeded, record);
  VT_LOG(Info).noquote() << "GetOfflineBaseLibrary succ";
}

// Unpacks in two stages. The outer archive yields miniprogram.json and miniprogram.zip, and the
// inner one yields the package files that InstallPackage looks up by name.
void AppOfflinePackage::OnOfflineApplet(Json data) {
  VT_LOG(Info).noquote() << "offline_applet RequestProxyMethod callback";
  VT_LOG(Debug).noquote() << "GetOfflineAppletInfo data:" << Dump(data);
  const QString archive = ArchivePath(data, "GetOfflineAppletInfo");
  if (archive.isEmpty()) return FailApplet(kOfflineUnavailable);
  VT_LOG(Info).noquote() << "GetOfflineAppletInfo RequestProxyMethod callback path:" << archive;

  const QString folder = util::PathUtil::MakeAppletCodeDir();
  const QString password =
      QString::fromStdString(util::OfflineAppletPassword(Config().app_id_.toStdString()));
  if (folder.isEmpty() || !util::ZipUtil::Unzip(archive, folder, password)) {
    VT_LOG(Error).noquote() << "GetOfflineAppletInfo unzip err";
    return FailApplet(kOfflineUnavailable);
  }
  const QString description = folder + QStringLiteral("/miniprogram.json");
  const QString packages = folder + QStringLiteral("/miniprogram.zip");
  const Json document = ReadJsonFile(description);
  if (document.is_null()) {
    VT_LOG(Error).noquote() << "GetOfflineAppletInfo miniprogram.json error";
    Remove(description);
    Remove(packages);
    return FailApplet(kOfflineBroken);
  }
  VT_LOG(Debug).noquote() << "GetOfflineAppletInfo applet obj:" << Dump(document);
  // The inner archive is unpacked into the same folder, because the install step expects the
  // packages directly beneath it.
  if (!util::ZipUtil::Unzip(packages, folder, QString())) {
    VT_LOG(Error).noquote() << "GetOfflineAppletInfo unzip miniprogram.zip err";
    Remove(description);
    Remove(packages);
    return FailApplet(kOfflineBroken);
  }
  // The completion signal is left to this call, so nothing may be emitted after it.
  InstallOfflineApplet(document);
}

bool AppOfflinePackage::InstallPackage(const domain::Applet& applet, const Json& package,
                                       const QString& folder) {
  const domain::PackageSource source = domain::PackageSource::Select(package);
  const QString name = json_util::GetQString(package, "name", "");
  const bool packed = PackageStore::IsCompressedPackage(applet, name);
  // Empty (and so a failed install) when the name cannot be one path component.
  const QString target = PackageStore::PackageFilePath(applet, name);
  // The name is joined to the folder only once it has produced a target. For a package "shop" this
  // gives "shop.vkpkg.z" in the folder when packed and "shop.zip" otherwise.
  const QString offline = target.isEmpty() ? QString()
                                           : folder + QLatin1Char('/') + name +
                                                 (packed ? QStringLiteral(".vkpkg.z") : QStringLiteral(".zip"));
  VT_LOG(Debug).noquote() << "package_path:" << target << " ,offline_package_path:" << offline;
  if (offline.isEmpty() || !QFileInfo::exists(offline)) {
    VT_LOG(Error).noquote() << "offline_package_path: " << offline << "not exists";
    return false;
  }
  // Both ways consume the offline file on success, one by deleting it after decompression and the
  // other by renaming it.
  if (!(packed ? DecompressPackageFile(offline, target, source) : MoveInPlace(offline, target))) return false;
  service::StoredPackages::Remember(target);
  return true;
}

void AppOfflinePackage::InstallOfflineApplet(const Json& applet_info) {
  domain::Applet applet;
  applet.appstore = Config().domain_md5_;
  domain::Applet::FromJson(applet_info, applet);
  const QString folder = util::PathUtil::MakeAppletCodeDir();

  bool installed = true;
  // A web page applet has no package list to walk: its single app.zip becomes the file named after
  // the applet's code directory.
  if (applet.IsWebPage()) {
    const QString stem = util::PathUtil::AppletCodeDir(applet);
    // The stem is tested by itself, since with the suffix appended the target could never be empty
    // and MoveInPlace would not notice.
    installed = !stem.isEmpty() &&
                MoveInPlace(folder + QStringLiteral("/app.zip"), stem + QStringLiteral(".vkpkg"));
    if (installed) service::StoredPackages::Remember(stem + QStringLiteral(".vkpkg"));
  } else if (applet.packages.is_array() || applet.packages.is_object()) {
    // Iterating a JSON object visits its values, so a list and a map of packages are handled
    // alike.
    for (const Json& package : applet.packages) {
      if (PackageStore::IsEmptyJson(package)) continue;
      // The assignment inside the condition is intended: the first package that fails ends the
      // loop and leaves installed false for the check below.
      if (!(installed = InstallPackage(applet, package, folder))) break;
    }
  }
  // One failed package fails the whole applet and no record is stored. Unlike FailApplet, the
  // signal here carries the parsed applet.
  if (!installed) {
    VT_LOG(Error).noquote() << "offline package has err";
    QDir(folder).removeRecursively();
    emit OfflineAppletDone(kOfflineBroken, applet);
    return;
  }
  // The description is stored as the JSON text it came from, not rebuilt from the parsed applet,
  // so fields that the parser does not know are kept.
  service::AppletInfoRepository::UpsertModel(Dump(applet_info));
  Remove(folder + QStringLiteral("/miniprogram.json"));
  Remove(folder + QStringLiteral("/miniprogram.zip"));
  if (icons_) {
    icons_->DownloadAppletLogo(applet);
    icons_->DownloadMenuIcons(applet);
  }
  emit OfflineAppletDone(kOfflineSucceeded, applet);
  VT_LOG(Info).noquote() << "GetOfflineAppletInfo succ";
}

// Streams the source through the decompressor into a staged file and hashes the compressed bytes
// on the way. The target is touched by the final Commit alone, so a failure before it leaves the
// installed package as it was.
bool AppOfflinePackage::DecompressPackageFile(const QString& source, const QString& target,
                                              const domain::PackageSource& package_source) {
  QFile in(source);
  if (!in.open(QIODevice::ReadOnly)) {
    VT_LOG(Error).noquote() << "open offline file: " << source << " err:" << in.errorString();
    Remove(source);
    return false;
  }
  util::StagedFile staged(target);
  QCryptographicHash hash(DigestOf(package_source));
  // A started stream has to be ended exactly once: in the error branch of the loop or right after
  // the loop.
  vt_business_stream* stream =
      staged.IsCreated() ? vt_sdkcore_business_decompress_stream_start(staged.NativePath()) : nullptr;
  if (!stream) {
    Remove(source);
    return false;
  }
  QByteArray chunk;
  // A file of 40000 bytes is read as 16384, 16384 and 7232. If a read comes back empty before the
  // end, the loop stops and the hash covers too few bytes, so the digest comparison rejects the
  // package.
  for (qint64 left = in.size(); left > 0; left -= chunk.size()) {
    chunk = in.read(qMin(kChunkSize, left));
    if (chunk.isEmpty()) break;
    const int32_t status =
        vt_sdkcore_business_decompress_stream_update(stream, chunk.constData(), size_t(chunk.size()));
    // The status is logged as unsigned, so a code of -1 shows up as 4294967295.
    if (status != 0) {
      VT_LOG(Error).noquote() << "vt_sdkcore_business_decompress_stream_update err "
                              << static_cast<uint32_t>(status);
      vt_sdkcore_business_decompress_stream_end(stream);
      Remove(source);
      return false;
    }
    hash.addData(chunk);
  }
  // Ending the stream can fail even though each update succeeded, so its result counts as much as
  // theirs.
  const bool written = vt_sdkcore_business_decompress_stream_end(stream) == 0;
  in.close();
  Remove(source);
  // toHex writes lower-case digits and the comparison is case-sensitive, so the expected digest
  // has to be in lower case. An empty digest never matches.
  if (!written || QString::fromLatin1(hash.result().toHex()) != package_source.digest) {
    VT_LOG(Error).noquote() << "package file md5 fail";
    return false;
  }
  if (staged.Commit()) return true;
  VT_LOG(Error).noquote() << "offline package move failed:" << target;
  return false;
}

}  // namespace com::quandrel::veltor::manager
