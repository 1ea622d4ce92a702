/*
 * Opens the runtime's packages and finds the content behind a URL or local path in them. The setup
 * calls fill one reader for the base library, one for the applet's main package, and maps of
 * readers for sub-packages and custom prefixes. LoadContent cleans the address and tries the base
 * library folders, the applet's packages, the custom prefixes and last the disk. The mutex guards
 * the reader tables but not the reading itself, which works on plain pointers after the lock is
 * released; readers are therefore closed and kept, not destroyed, while the manager lives.
 */
#include "storage/app_pkg_manager.h"

#include <veltor/veltor_settings.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>

#include "app/path_util.h"
#include "app/safe_path.h"
#include "app/veltor_service.h"
#include "domain/json_util.h"
#include "domain/log_category.h"
#include "storage/package_passwords.h"
#include "storage/package_store.h"

namespace com::quandrel::veltor::manager {

namespace {

using service::PackageStore;
using service::VelTorService;
using util::PackageReader;

// The name that stands for the main package both in the applet's package data and in the results
// of the resolve methods. It selects applet_reader_; other names are looked up in sub_readers_.
constexpr char kMainPackage[] = "__APP__";

QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }

// A reference to the service's own applet, not a copy, so each call sees its present state.
const domain::Applet& CurrentApplet() { return VelTorService::GetInstance().applet_; }

// Cleans a local path before any prefix test, so "a/../b" cannot pass for "a/...".
std::string Clean(const std::string& path) {
  if (path.empty()) return path;
  return S(QDir::cleanPath(Q(path)));
}

// The slash after the folder is required: "/data/fw" covers "/data/fw/a.js" but neither
// "/data/fw2/a.js" nor "/data/fw" itself. Callers rely on this when they cut off the folder and
// one more character to get the entry name.
bool StartsWithFolder(const std::string& path, const std::string& folder) {
  return !folder.empty() && path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/';
}

// The same test for custom prefixes, with letter case ignored: "/Res/Scripts/a.js" lies under
// "/res/scripts". It works on QString so that letters outside ASCII are compared by case as well.
bool StartsWithFolderIgnoringCase(const std::string& path, const std::string& folder) {
  const QString text = Q(path);
  const QString prefix = Q(folder);
  return !prefix.isEmpty() && text.size() > prefix.size() &&
         text.startsWith(prefix, Qt::CaseInsensitive) && text.at(prefix.size()) == QLatin1Char('/');
}

// "__pages_home_index__.html" names the entry "pages/home/index.html".
std::string RewriteFlatPage(const std::string& entry) {
  // The lengths of "__" and "__.html". The example above has 25 characters, so 25 - 2 - 7 = 16
  // remain, which is "pages_home_index".
  constexpr size_t kHead = 2, kTail = 7;
  // The length test comes first, because the subtractions below would wrap around for a shorter
  // name. "__.html" with its 7 characters is thus returned unchanged.
  if (entry.size() < kHead + kTail || entry.compare(0, kHead, "__") != 0 ||
      entry.compare(entry.size() - kTail, kTail, "__.html") != 0) {
    return entry;
  }
  std::string page = entry.substr(kHead, entry.size() - kHead - kTail);
  for (char& c : page) {
    if (c == '_') c = '/';
  }
  return page + ".html";
}

}  // namespace

AppPkgManager& AppPkgManager::GetInstance() {
  static AppPkgManager instance;
  return instance;
}

// The prefix is the path under which scripts are addressed, and the package lies beside it under
// the same name plus a suffix. A request for "a.js" below the prefix is answered from inside that
// package.
AppPkgManager::AppPkgManager() {
  const std::string prefix = S(util::PathUtil::ResourcesDir(QStringLiteral("scripts")));
  SetupCustom(prefix, prefix + ".vkpkgz", settings::kScriptsPackagePassword,
              PackageReader::kPackedPackage);
}

AppPkgManager::~AppPkgManager() = default;

// Takes over a reader that leaves its map but may still be in use through a pointer handed out
// earlier. Destroying it here would leave that pointer dangling. The caller holds mutex_.
void AppPkgManager::Retire(std::unique_ptr<PackageReader> reader) {
  if (reader) retired_readers_.push_back(std::move(reader));
}

void AppPkgManager::SetupCustom(const std::string& prefix, const std::string& path,
                                const std::string& password, int kind) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The first package registered for a prefix stays. A failed attempt leaves no entry behind, so
  // the same prefix can be tried again.
  if (custom_readers_.count(prefix)) return;
  std::unique_ptr<PackageReader> reader = PackageReader::Create(kind);
  if (!reader || !reader->Open(path)) {
    VT_LOG(Warning).noquote() << "SetupCustom zip_open error" << Q(path);
    return;
  }
  if (!password.empty() && !reader->SetPassword(password)) {
    VT_LOG(Error).noquote() << "SetupCustom zip_set_default_password error" << Q(path);
    reader->Close();
    return;
  }
  custom_readers_.emplace(prefix, std::move(reader));
}

bool AppPkgManager::SetupFramework(const domain::BaseLibrary& record) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (framework_reader_) return framework_reader_->IsOpen();  // once per process; a failed open is not retried
  // Any stored type other than the packed one is opened as a zip.
  const int kind = record.pkg_file_type == PackageReader::kPackedPackage
                       ? PackageReader::kPackedPackage
                       : PackageReader::kZipPackage;
  // The reader and the record are set before the open is tried. After a failed open the appstore
  // is thus known all the same, and LoadContent still sends base library paths to ReadFramework,
  // which can answer service.html without a package.
  framework_reader_ = PackageReader::Create(kind);
  base_library_ = record;
  framework_package_path_ =
      S(util::PathUtil::FrameworkPackagePath(record.appstore, record.version, kind));
  if (!framework_reader_->Open(framework_package_path_)) {
    VT_LOG(Error).noquote() << "SetupFramework zip_open error" << Q(framework_package_path_);
    return false;
  }
  if (!framework_reader_->SetPassword(util::ZipPackagePassword(S(record.version)))) {
    VT_LOG(Error).noquote() << "SetupFramework zip_set_default_password error:";
    framework_reader_->Close();
    return false;
  }
  return true;
}

bool AppPkgManager::SetupApplet() {
  std::lock_guard<std::mutex> lock(mutex_);
  // As with the framework, the first attempt decides. A reader that failed to open stays in place,
  // so later calls return false and AppletReader hands out a closed reader rather than null.
  if (applet_reader_) return applet_reader_->IsOpen();
  const domain::Applet& applet = CurrentApplet();
  const QString main = QLatin1String(kMainPackage);
  applet_reader_ = PackageReader::Create(PackageStore::IsCompressedPackage(applet, main)
                                             ? PackageReader::kPackedPackage
                                             : PackageReader::kZipPackage);
  applet_package_path_ = S(PackageStore::PackageFilePath(applet, main));
  if (!applet_reader_->Open(applet_package_path_)) {
    VT_LOG(Error).noquote() << "SetupApplet zip_open error";
    return false;
  }
  if (!applet_reader_->SetPassword(util::ZipPackagePassword(S(applet.appId)))) {
    VT_LOG(Error).noquote() << "SetupApplet zip_set_default_password error:";
    applet_reader_->Close();
    return false;
  }
  return true;
}

bool AppPkgManager::SetupPackage(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An entry in the map means the package was opened. Failures are not recorded, unlike in
  // SetupApplet, so a later call can succeed once the file is there.
  if (sub_readers_.count(name)) return true;
  const domain::Applet& applet = CurrentApplet();
  const QString package = Q(name);
  // For a stem "/code/ab12" and a package "shop" the file is "/code/ab12_shop" followed by the
  // package's suffix. An unsafe name or a missing stem gives an empty path, which the check below
  // treats like a missing file.
  const QString stem = util::PathUtil::AppletCodeDir(applet);
  // The name comes from the applet's package list and becomes part of a file name.
  const QString file = stem.isEmpty() || !util::SafePath::IsSafeComponent(package)
                           ? QString()
                           : stem + QLatin1Char('_') + package +
                                 PackageStore::PackageSuffix(applet, package);
  if (file.isEmpty() || !QFileInfo(file).isFile()) {
    VT_LOG(Error).noquote() << "SetupPackage file not exists";
    return false;
  }
  std::unique_ptr<PackageReader> reader =
      PackageReader::Create(PackageStore::IsCompressedPackage(applet, package)
                                ? PackageReader::kPackedPackage
                                : PackageReader::kZipPackage);
  if (!reader->Open(S(file))) {
    VT_LOG(Error).noquote() << "SetupPackage zip_open error" << package;
    return false;
  }
  if (!reader->SetPassword(util::ZipPackagePassword(S(applet.appId)))) {
    VT_LOG(Error).noquote() << "SetupPackage zip_set_default_password error:";
    reader->Close();
    return false;
  }
  sub_readers_.emplace(name, std::move(reader));
  return true;
}

// Opens what the start page needs. An independent sub-package runs without the main package, so
// the main one is opened beside a sub-package only when that flag is absent or false. The result
// names the start package whether or not opening it worked.
AppPkgManager::StartPackage AppPkgManager::SetupPackages() {
  const nlohmann::json start = PackageStore::GetStartPackage(CurrentApplet());
  StartPackage result{util::JsonUtil::GetQString(start, "name"),
                      util::JsonUtil::GetBool(start, "independent", false)};
  if (result.name == QLatin1String(kMainPackage)) {
    SetupApplet();
  } else {
    if (!result.independent) SetupApplet();
    SetupPackage(S(result.name));
  }
  return result;
}

std::string AppPkgManager::UrlToLocalPath(const std::string& url) {
  std::string path = QByteArray::fromPercentEncoding(QByteArray::fromStdString(url)).toStdString();
  static const std::string kFileScheme = "file:///";
  static const std::string kAppScheme = "velapp://local/";
  if (path.size() >= kFileScheme.size() && path.compare(0, kFileScheme.size(), kFileScheme) == 0) {
    path.erase(0, kFileScheme.size() - 1);
  } else if (path.compare(0, kAppScheme.size(), kAppScheme) == 0) {
    path.erase(0, kAppScheme.size() - 1);
  } else {
    return path;
  }
  if (path.compare(0, 2, "//") == 0) path.erase(0, 1);
  return path;
}

// The folders whose files the runtime's own pages are made of: the running applet's code
// folder (its main package, sub-packages and versions, and the pages the runtime writes
// beside them) and the base library's folders. Nothing else under the data root is served:
// not other applets' or stores' folders, not the applet's own user files (downloaded or
// chosen content would run as an applet document), the database, the start parameters,
// logs or the engine cache.
std::array<QString, 3> AppPkgManager::ServedFolders() {
  // The appstore is copied under the lock and the paths are built after it is released. Callers
  // must not hold mutex_ here, since std::mutex cannot be locked twice by one thread.
  QString appstore;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    appstore = base_library_.appstore;
  }
  // Without an appstore the two base library entries stay empty. Whoever walks the array has to
  // skip empty entries.
  const bool has_framework = !appstore.isEmpty();
  return {util::PathUtil::MakeAppletCodeDir(),
          has_framework ? util::PathUtil::FrameworkDir(appstore) : QString(),
          has_framework ? util::PathUtil::CodeFrameworkDir(appstore) : QString()};
}

bool AppPkgManager::IsPackagePath(const std::string& path) {
  const QString local = Q(path);
  // Relative paths are refused, and so is an embedded null character, at which system calls would
  // end the name early.
  if (!local.startsWith(QLatin1Char('/')) || local.contains(QChar(0))) return false;
  for (const QString& folder : ServedFolders()) {
    if (!folder.isEmpty() && util::SafePath::IsInside(folder, local)) return true;
  }
  VT_LOG(Info).noquote() << local;
  const std::string clean = Clean(path);
  // Locked only now, because ServedFolders above takes the same mutex.
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& custom : custom_readers_) {
    if (StartsWithFolderIgnoringCase(clean, custom.first)) return true;
  }
  return false;
}

bool AppPkgManager::IsPageInPackage(const std::string& path) {
  return !ResolvePagePackage(path).first.empty();
}

// The pointer is used after the lock is gone. It stays valid because applet_reader_ is set once
// and CloseAll closes the reader without replacing it.
PackageReader* AppPkgManager::AppletReader() {
  std::lock_guard<std::mutex> lock(mutex_);
  return applet_reader_.get();
}

// Null means that no package of this name is open. A pointer obtained before CloseAll still refers
// to a living object, since the reader is retired.
PackageReader* AppPkgManager::SubPackageReader(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = sub_readers_.find(name);
  return found == sub_readers_.end() ? nullptr : found->second.get();
}

// Tries the path as it stands as an entry name, first in the main package and then in the
// sub-packages; the first one that has it wins. An empty pair means not found.
std::pair<std::string, std::string> AppPkgManager::ResolveFallback(const std::string& path) {
  if (PackageReader* applet = AppletReader(); applet && applet->Exists(path)) {
    return {kMainPackage, path};
  }
  // The readers are copied out under the lock so that the lookups in the archives run without
  // holding it.
  std::vector<std::pair<std::string, PackageReader*>> subs;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& sub : sub_readers_) subs.emplace_back(sub.first, sub.second.get());
  }
  for (const auto& [name, reader] : subs) {
    if (reader->Exists(path)) return {name, path};
  }
  return {};
}

// Maps a path below the code folder to a package and an entry in it. The part after the code
// folder begins with a package name: for "ab12/pages/a.html" the name is "ab12" and the entry
// "pages/a.html". If the name equals the running applet's directory id, the main package is meant;
// otherwise it has to be an open sub-package. Paths outside the code folder go to ResolveFallback.
std::pair<std::string, std::string> AppPkgManager::ResolvePagePackage(const std::string& raw) {
  const std::string path = Clean(raw);
  const domain::Applet& applet = CurrentApplet();
  const std::string code_dir = S(util::PathUtil::MakeAppletCodeDir());
  const std::string dir_id = S(util::PathUtil::AppletDirId(applet.version, applet.fileMd5));
  // An empty code_dir has to be ruled out first, because searching for an empty string succeeds on
  // any path.
  const size_t at = code_dir.empty() ? std::string::npos : path.rfind(code_dir);
  if (at == std::string::npos) return ResolveFallback(path);

  std::string rest = path;
  rest.erase(at, code_dir.size());
  if (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
  const std::string suffix = PackageStore::PackageSuffixUtf8(applet, kMainPackage);
  const size_t k = rest.find(suffix);
  std::string name;
  std::string entry;
  if (k == std::string::npos) {
    const size_t slash = rest.find('/');
    // Without a slash substr gets npos and takes the whole rest, so name and entry are then the
    // same text.
    name = rest.substr(0, slash);
    entry = slash == std::string::npos ? rest : rest.substr(slash + 1);
  } else {
    // Looks for the last slash before the suffix, so that the name is just the component the
    // suffix belongs to. The test for zero keeps k - 1 from wrapping around.
    const size_t slash = rest.rfind('/', k == 0 ? 0 : k - 1);
    const size_t start = (slash == std::string::npos || slash >= k) ? 0 : slash + 1;
    name = rest.substr(start, k - start);
    entry = k + 7 < rest.size() ? rest.substr(k + 7) : std::string();
  }

  std::string package;
  PackageReader* reader = nullptr;
  // The name can be empty, and with an empty directory id it would pass for the main package,
  // hence the first test.
  if (!dir_id.empty() && name == dir_id) {
    package = kMainPackage;
    reader = AppletReader();
    entry = RewriteFlatPage(entry);
  } else if ((reader = SubPackageReader(name)) != nullptr) {
    package = name;
  } else {
    return {};  // a folder of the code directory that no open package stands for
  }
  if (reader && reader->Exists(entry)) return {package, entry};
  // A sub-package page may refer to a file that the main package holds, so the entry is looked up
  // there before the whole path is tried.
  if (PackageReader* applet_reader = AppletReader(); applet_reader && applet_reader->Exists(entry)) {
    return {kMainPackage, entry};
  }
  return ResolveFallback(path);
}

// The script address is relative, so the address under which the page is loaded decides where
// service.js comes from.
void AppPkgManager::ServicePageHtml(std::string& out) {
  out =
      "<!DOCTYPE html>\n"
      "<html>\n"
      "<head>\n"
      "<meta name=\"content-type\" content=\"text/html; charset=utf-8\">\n"
      "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />\n"
      "<script charset=\"utf-8\" src=\"../framework/script/service.js\" "
      "type=\"text/javascript\"></script>\n"
      "</head>\n"
      "<body></body>\n"
      "</html>\n";
}

bool AppPkgManager::ReadFramework(const std::string& entry, std::string* out) {
  // This page is generated and not looked up, so it is answered even before the base library
  // package is open.
  if (entry == "service.html") {
    ServicePageHtml(*out);
    return true;
  }
  PackageReader* reader = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    reader = framework_reader_.get();
  }
  if (reader && reader->Read(entry, out)) return true;
  VT_LOG(Warning).noquote() << "LoadContent error: " + Q(entry);
  return false;
}

// The matched flag tells a path outside the custom prefixes from one whose entry could not be
// read. LoadContent goes on to the disk in the first case and stops in the second.
bool AppPkgManager::ReadCustom(const std::string& path, std::string* out, bool* matched) {
  PackageReader* reader = nullptr;
  std::string entry;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& custom : custom_readers_) {
      if (StartsWithFolderIgnoringCase(path, custom.first)) {
        reader = custom.second.get();
        // The extra character is the slash: with the prefix "/res/scripts" of 12 characters,
        // "/res/scripts/a.js" is cut at 13 and leaves "a.js".
        entry = path.substr(custom.first.size() + 1);
        break;
      }
    }
  }
  *matched = reader != nullptr;
  return reader && reader->Read(entry, out);
}

// Files are read from disk only inside the served folders. The file is opened without
// following a link below the folder that holds it, so a link swapped in after the check
// cannot lead out of it.
bool AppPkgManager::OpenPlainFile(const std::string& path, QFile* file) {
  const QString local = Q(path);
  if (!local.startsWith(QLatin1Char('/'))) return false;
  for (const QString& folder : ServedFolders()) {
    if (folder.isEmpty() || util::SafePath::Confine(folder, local).isEmpty()) continue;
    // The first folder that contains the path decides, and a failed open there is final.
    return util::SafePath::OpenFile(*file, folder, local, QIODevice::ReadOnly);
  }
  return false;
}

// The last resort reads the file from disk, inside the confined folders only.
bool AppPkgManager::ReadPlainFile(const std::string& path, std::string* out) {
  QFile file;
  if (!OpenPlainFile(path, &file)) return false;
  *out = file.readAll().toStdString();
  // An empty file counts as read and gives an empty text.
  return true;
}

// A local path as written, or the path of a "file:///" or "velapp://local/" address decoded
// once. Decoding happens exactly once: a path that a caller decoded already is not decoded
// again, so "%252e%252e" stays a name and never becomes "..".
std::string AppPkgManager::ContentPath(const std::string& url) {
  const bool is_url = url.rfind("file:///", 0) == 0 || url.rfind("velapp://local/", 0) == 0;
  return Clean(is_url ? UrlToLocalPath(url) : url);
}

bool AppPkgManager::LoadContent(const std::string& url, std::string* out) {
  // The observer is loaded once into a local, so the null test and the call use the same pointer.
  // It is told the address as requested, before any cleaning and whether or not the load succeeds.
  if (ContentLoadObserver* observer = observer_.load()) observer->OnContentLoad(url);
  if (!out) return false;
  const std::string path = ContentPath(url);
  QString appstore;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    appstore = base_library_.appstore;
  }
  if (!appstore.isEmpty()) {
    for (const QString& folder :
         {util::PathUtil::FrameworkDir(appstore), util::PathUtil::CodeFrameworkDir(appstore)}) {
      const std::string prefix = S(folder);
      // A path in a base library folder belongs to that package alone: when the entry is missing
      // there, the load fails without trying the later steps.
      if (StartsWithFolder(path, prefix)) return ReadFramework(path.substr(prefix.size() + 1), out);
    }
  }
  const auto [package, entry] = ResolvePagePackage(path);
  // A resolved entry settles the matter too, and a failed read of it does not fall through to the
  // disk.
  if (!entry.empty()) return LoadPackageEntry(package, entry, out);
  bool matched = false;
  const bool read = ReadCustom(path, out, &matched);
  if (matched) return read;
  return ReadPlainFile(path, out);
}

bool AppPkgManager::LoadPackageEntry(const std::string& package, const std::string& entry,
                                     std::string* out) {
  if (!out || entry.empty()) return false;
  // The package may have been resolved by an earlier call, so its reader is looked up again and
  // can be null by now.
  PackageReader* reader = package == kMainPackage ? AppletReader() : SubPackageReader(package);
  if (!reader) return false;
  if (reader->Read(entry, out)) return true;
  VT_LOG(Warning).noquote() << "LoadContent error" << Q(entry) << Q(package);
  return false;
}

bool AppPkgManager::ReadFile(const std::string& path, QPixmap* pixmap, bool from_disk) {
  if (path.empty() || !pixmap) return false;
  if (from_disk) {
    // The same folders as the plain-file step of LoadContent, and a file that is no picture
    // is a failed read.
    QFile file;
    if (!OpenPlainFile(path, &file)) return false;
    return pixmap->loadFromData(file.readAll());
  }
  // A path that is not marked as a disk file takes the whole route of LoadContent, including URL
  // decoding and the observer.
  std::string content;
  if (!LoadContent(path, &content)) return false;
  return pixmap->loadFromData(reinterpret_cast<const uchar*>(content.data()), uint(content.size()));
}

// Sub-package and custom readers are closed, retired and removed, so their names can be set up
// anew. The applet reader is closed but stays in place, after which SetupApplet reports false; the
// framework reader is left as it is.
void AppPkgManager::CloseAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (applet_reader_) applet_reader_->Close();
  for (ReaderMap* readers : {&sub_readers_, &custom_readers_}) {
    for (auto& entry : *readers) {
      entry.second->Close();
      // The move leaves a null pointer in the map until clear runs. The lock held throughout keeps
      // lookups from seeing it.
      Retire(std::move(entry.second));
    }
    readers->clear();
  }
}

}  // namespace com::quandrel::veltor::manager
