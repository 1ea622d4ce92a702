// The applet's file addresses: the input is an address a page asks for ("velfile://...",
// "velrequest://readzipentry?path=&start=&len=&size=&encoding=", "velh5://..."), answered by
// the scheme handler, and a script-side path, mapped by the root test of script paths. The
// user-data folder holds the three roots (usr, tmp, store) with files of lower-case text, and
// beside them, above them and behind links out of them files of "X"s only; so does the code
// folder of the web-page package that "velh5" serves. Nothing outside the three roots (or the
// package) may ever map or be served: no answer may hold an "X", every answer is a slice of
// one file inside, and every mapped path lies inside a root.
#include <QByteArray>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/path_util.h"
#include "app/veltor_service.h"
#include "app/virtual_path.h"
#include "webview/scheme_resource_handler.h"

namespace {

using com::quandrel::veltor::util::PathUtil;
using com::quandrel::veltor::util::VirtualPath;
using com::quandrel::veltor::webview::SchemeResourceHandler;
namespace service = com::quandrel::veltor::service;

constexpr VirtualPath::Roots kFileRoots = VirtualPath::kUsr | VirtualPath::kTmp | VirtualPath::kStore;

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

void Write(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  if (file.open(QIODevice::WriteOnly)) file.write(bytes);
}

struct Process {
  Process() {
    static int argc = 1;
    static char name[] = "fuzz_file_address";
    static char* argv[] = {name, nullptr};
    application = std::make_unique<QCoreApplication>(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
    root = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/veltor_fuzz_files_XXXXXX"));
    if (!root->isValid()) root = std::make_unique<QTemporaryDir>();
    auto& config = service::VelTorService::GetInstance().GetConfig();
    config.data_root_ = root->path();
    config.domain_ = QStringLiteral("https://srv.test");
    config.domain_md5_ =
        QString::fromLatin1(QCryptographicHash::hash(config.domain_.toUtf8(), QCryptographicHash::Md5).toHex());
    config.identify_ = QStringLiteral("ident");
    config.app_id_ = QStringLiteral("vtapp1");
    // A web-page applet whose package lies unpacked in its code folder ("velh5" addresses).
    auto& applet = service::VelTorService::GetInstance().applet_;
    applet.appId = QStringLiteral("vtapp1");
    applet.version = QStringLiteral("1.0.0");
    applet.fileMd5 = QStringLiteral("9e107d9d372bb6826bd81d3542a419d6");
    MakeTree();
  }

  void MakeTree() {
    const QString user = PathUtil::UserDataDirEx(QString(), false);
    for (const char* name : {"usr/a.txt", "usr/sub/b.bin", "usr/sub/deeper/c", "usr/%2e%2e", "usr/sp ace?#.txt",
                             "tmp/t.txt", "store/s.txt", "store/.hidden"}) {
      QByteArray text = QByteArray("inside ") + name + " ";
      for (int i = 0; i < 40; ++i) text += char('a' + (i * 7 + text.size()) % 26);
      Write(user + QLatin1Char('/') + QLatin1String(name), text);
      inside.push_back(text);
    }
    const QString code = PathUtil::CurrentAppletCodeDir();
    for (const char* name : {"index.html", "css/site.css", "%2e%2e"}) {
      QByteArray text = QByteArray("inside code ") + name + " ";
      for (int i = 0; i < 40; ++i) text += char('a' + (i * 11 + text.size()) % 26);
      Write(code + QLatin1Char('/') + QLatin1String(name), text);
      inside.push_back(text);
    }
    const QByteArray outside(300, 'X');
    Write(code + QStringLiteral("/../secret.txt"), outside);
    Write(code + QStringLiteral("/../../web.json"), outside);
    for (const QString& path :
         {user + QStringLiteral("/storage.dat"), user + QStringLiteral("/usr2/x"), user + QStringLiteral("/usr.txt"),
          user + QStringLiteral("/../ident2/usr/a.txt"), root->filePath(QStringLiteral("secret.txt")),
          root->filePath(QStringLiteral("usr/a.txt"))}) {
      Write(path, outside);
    }
    // Links out of the roots: to the data root, to the user-data folder, to a file beside them.
    QFile::link(root->path(), user + QStringLiteral("/usr/out"));
    QFile::link(user, user + QStringLiteral("/tmp/up"));
    QFile::link(user + QStringLiteral("/storage.dat"), user + QStringLiteral("/store/storage.dat"));
    QFile::link(user + QStringLiteral("/usr"), user + QStringLiteral("/usr/self"));
    for (VirtualPath::Root named : {VirtualPath::kUsr, VirtualPath::kTmp, VirtualPath::kStore}) {
      folders.push_back(QFileInfo(VirtualPath::RootFolder(named)).canonicalFilePath());
    }
  }

  bool InsideARoot(const QString& path) const {
    const QFileInfo info(path);
    QString real = info.exists() ? info.canonicalFilePath() : QDir::cleanPath(path);
    for (const QString& folder : folders) {
      if (real == folder || real.startsWith(folder + QLatin1Char('/'))) return true;
    }
    return false;
  }

  // The raw bytes an answer stands for, as its encoding gave them.
  static QByteArray Raw(const QByteArray& answer, const QString& encoding) {
    if (encoding == QLatin1String("hex")) return QByteArray::fromHex(answer);
    if (encoding == QLatin1String("base64")) return QByteArray::fromBase64(answer);
    return answer;
  }

  bool SliceOfAnInsideFile(const QByteArray& raw) const {
    for (const QByteArray& text : inside) {
      if (text.contains(raw)) return true;
    }
    return false;
  }

  std::unique_ptr<QCoreApplication> application;
  std::unique_ptr<QTemporaryDir> root;
  std::vector<QByteArray> inside;
  std::vector<QString> folders;
};

Process* process = nullptr;

void CheckAnswer(const QUrl& url) {
  SchemeResourceHandler handler;
  if (!handler.ProcessRequest(url, QStringLiteral("https://h5.test/base"), QStringLiteral("h5.test"))) return;
  const QString encoding = QUrlQuery(url).queryItemValue(QStringLiteral("encoding"), QUrl::FullyDecoded);
  const QByteArray raw =
      url.scheme() == QLatin1String("velrequest") ? Process::Raw(handler.data(), encoding) : handler.data();
  Check(!raw.contains('X'), "an answer holds bytes of a file outside the roots");
  Check(process->SliceOfAnInsideFile(raw), "an answer is no slice of a file inside a root");
}

void CheckMapping(const QString& text) {
  const QString local = VirtualPath::ToLocal(text, kFileRoots);
  if (!local.isEmpty()) Check(process->InsideARoot(local), "a script path maps outside the roots");
  for (VirtualPath::Root named : {VirtualPath::kUsr, VirtualPath::kTmp, VirtualPath::kStore}) {
    const QString one = VirtualPath::ToLocal(text, named);
    if (one.isEmpty()) continue;
    const QString folder = QFileInfo(VirtualPath::RootFolder(named)).canonicalFilePath();
    const QFileInfo info(one);
    const QString real = info.exists() ? info.canonicalFilePath() : QDir::cleanPath(one);
    Check(real == folder || real.startsWith(folder + QLatin1Char('/')), "a path maps outside the root it names");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  process = new Process;
  std::atexit([] { process->root.reset(); });
  // The tree is served as meant: the checks below are never vacuous.
  SchemeResourceHandler whole;
  Check(whole.ProcessRequest(QUrl(QStringLiteral("velfile://usr/a.txt")), QString(), QString()) &&
            process->SliceOfAnInsideFile(whole.data()),
        "a file inside a root is served");
  SchemeResourceHandler page;
  Check(page.ProcessRequest(QUrl(QStringLiteral("velh5://h5.test/base/css/site.css")),
                            QStringLiteral("https://h5.test/base"), QStringLiteral("h5.test")) &&
            process->SliceOfAnInsideFile(page.data()),
        "a file of the web-page package is served");
  SchemeResourceHandler range;
  Check(range.ProcessRequest(QUrl(QStringLiteral("velrequest://readzipentry?path=velfile://store/s.txt&start=2&len=4")),
                             QString(), QString()) &&
            range.data().size() == 4,
        "a range of a file inside a root is served");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size));
  CheckAnswer(QUrl(text));
  CheckAnswer(QUrl(text, QUrl::StrictMode));
  CheckMapping(text);
  CheckMapping(QUrl::fromPercentEncoding(text.toUtf8()));
  return 0;
}
