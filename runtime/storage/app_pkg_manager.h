#pragma once

#include <QObject>
#include <QString>
#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "domain/base_library.h"
#include "storage/content_load_observer.h"
#include "storage/package_reader.h"

class QFile;
class QPixmap;

namespace com::quandrel::veltor::manager {

// Opens the package files whose entries the runtime serves to its browser views (the base
// library's framework package, the applet's main package "__APP__", its sub-packages and the
// built-in scripts package) and reads entries out of them, so every page, script and
// resource is answered from inside a package that is never unpacked on disk.
//
// One instance per process (GetInstance). The look-ups and reads may come from any thread;
// the set-up operations and CloseAll run on the main thread. The manager's lock guards its
// slots and maps only; each reader serialises its own operations. Readers are never
// destroyed while the process runs, so one found by a thread stays valid while another
// closes it.
class AppPkgManager : public QObject {
  Q_OBJECT

 public:
  struct StartPackage {
    QString name;
    bool independent = false;
  };

  // The instance of the process; it registers the built-in scripts package.
  static AppPkgManager& GetInstance();

  AppPkgManager();
  ~AppPkgManager() override;

  void SetupCustom(const std::string& prefix, const std::string& path, const std::string& password,
                   int kind);
  // Open the base library's package (once per process) and the applet's main package; true
  // when it is open after the call. A package that cannot be opened is logged and stays
  // closed: the start cannot go on with it.
  bool SetupFramework(const domain::BaseLibrary& record);
  bool SetupApplet();
  bool SetupPackage(const std::string& name);
  StartPackage SetupPackages();

  // Whether the package resource provider answers the absolute local path from here: it lies
  // in the running applet's code folder or a folder of its base library (links resolved), or
  // under a custom package prefix (after cleaning).
  bool IsPackagePath(const std::string& path);
  bool IsPageInPackage(const std::string& path);
  // {package name, entry name}; both empty when no open package holds the path.
  std::pair<std::string, std::string> ResolvePagePackage(const std::string& path);
  // "file:///p" and "velapp://local/p" to "/p", percent-decoded; other texts decoded.
  std::string UrlToLocalPath(const std::string& url);
  // The generated page that loads the framework's service script.
  void ServicePageHtml(std::string& out);
  // The bytes of a local path (taken as written) or of a "file:///" or "velapp://local/"
  // address (decoded once): from the framework package, an open package, a custom package
  // or, last, a plain file of the applet's code folder or its base library's folders.
  bool LoadContent(const std::string& url, std::string* out);
  bool LoadPackageEntry(const std::string& package, const std::string& entry, std::string* out);
  // Loads a picture from disk (from_disk; only inside the folders LoadContent reads plain
  // files from) or from the open packages; false unless the bytes decode as a picture.
  bool ReadFile(const std::string& path, QPixmap* pixmap, bool from_disk);
  void CloseAll();
  // Whom LoadContent tells of each request (not owned; may be null). Set once at start-up,
  // before any view asks for content.
  void SetContentLoadObserver(ContentLoadObserver* observer) { observer_ = observer; }

 private:
  using ReaderMap = std::map<std::string, std::unique_ptr<util::PackageReader>>;

  std::array<QString, 3> ServedFolders();
  bool ReadFramework(const std::string& entry, std::string* out);
  util::PackageReader* AppletReader();
  util::PackageReader* SubPackageReader(const std::string& name);
  std::pair<std::string, std::string> ResolveFallback(const std::string& path);
  bool ReadCustom(const std::string& path, std::string* out, bool* matched);
  bool OpenPlainFile(const std::string& path, QFile* file);
  bool ReadPlainFile(const std::string& path, std::string* out);
  std::string ContentPath(const std::string& url);
  void Retire(std::unique_ptr<util::PackageReader> reader);

  domain::BaseLibrary base_library_;
  std::string applet_package_path_;
  std::string framework_package_path_;
  std::unique_ptr<util::PackageReader> applet_reader_;
  std::unique_ptr<util::PackageReader> framework_reader_;
  ReaderMap sub_readers_;
  ReaderMap custom_readers_;
  // Readers dropped from the maps; kept alive for threads that may still hold them.
  std::vector<std::unique_ptr<util::PackageReader>> retired_readers_;
  std::mutex mutex_;
  std::atomic<ContentLoadObserver*> observer_{nullptr};
};

}  // namespace com::quandrel::veltor::manager
