// A data folder damaged between two starts, through the real library and runtime: the
// database, the stored packages and base library, an applet's key-value storage and the
// start-parameter file that the library writes for the runtime. Nothing damaged is served or
// silently replaced: what can be given again is set aside or fetched again and the applet
// starts; what cannot be used ends the start with the failure page, which the host hears
// (ErrorPage), never with DomReady and never with a silent end.
//
// Modes of files hold for root only without the rights that pass over them: main takes those
// rights away from the runtimes this test starts (the cases that need it skip without).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>

#include <veltor/veltor_settings.h>

#include "dev_tools.h"
#include "event_waits.h"
#include "file_access_override.h"
#include "host_world.h"
#include "runtime_run.h"
#include "sample_page.h"
#include "temp_dir.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) { *out << text.toStdString(); }
QT_END_NAMESPACE

namespace veltor_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

const std::string kOnePage = VELTOR_SAMPLE_ID_ONE_PAGE;
const std::string kTabbed = VELTOR_SAMPLE_ID_TABBED;
constexpr int kPageWaitMs = 60000;

bool g_modes_hold = false;  // set by main: the runtimes started here do not pass over file modes

QByteArray ReadBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  ASSERT_EQ(file.write(bytes), bytes.size());
}

// The bytes with the one in the middle changed.
QByteArray OneByteChanged(QByteArray bytes) {
  const int at = bytes.size() / 2;
  bytes[at] = static_cast<char>(bytes[at] ^ 0x55);
  return bytes;
}

QString Sha256(const QString& path) {
  return QString::fromLatin1(QCryptographicHash::hash(ReadBytes(path), QCryptographicHash::Sha256).toHex());
}

// The folder of the runtime's identify of an applet ("code/<identify>", "userdata/.../<identify>").
QString IdentifyOf(const std::string& appid) { return QString::fromStdString(RuntimeRun::IdentifyOf(appid)); }

// Every stored package below the data root (path below it -> digest).
std::map<QString, QString> Packages(const QString& root) {
  std::map<QString, QString> packages;
  QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QString name = QFileInfo(path).fileName();
    if ((name.endsWith(".vkpkg") || name.endsWith(".vkpkgz")) && !name.contains(".downloading")) {
      packages[QDir(root).relativeFilePath(path)] = Sha256(path);
    }
  }
  return packages;
}

// The stored package whose path below the data root contains `part`.
QString PackagePath(const QString& root, const std::map<QString, QString>& packages, const QString& part) {
  for (const auto& [path, digest] : packages) {
    if (path.contains(part)) return root + "/" + path;
  }
  return QString();
}

// What a folder holds that a runtime set aside (names beginning with `name` ".damaged-").
QStringList SetAside(const QString& folder, const QString& name) {
  return QDir(folder).entryList({name + ".damaged-*"}, QDir::AllEntries | QDir::Hidden | QDir::System);
}

// Closes the applet and waits until its close callback came (the `count`-th time) and its
// runtime has ended.
bool CloseAndAwait(HostWorld& world, const std::string& appid, std::size_t count) {
  const std::optional<Runtime> runtime = world.RuntimeFor(appid);
  world.sdk().veltor_close_applet_async(appid.c_str(), RecordClose, &world.events());
  const bool closed = world.events().WaitForCount(
      [&appid](const json& e) { return e.value("kind", "") == "closed" && e.value("appid", "") == appid; }, count, 60s);
  return closed && (!runtime || WaitUntilReaped(runtime->pid, 60s));
}

// Starts the applet and waits for the host's first word of the start: DomReady, ErrorPage
// or Closed (its lifecycle number; 0 when none comes).
int StartAndHear(HostWorld& world, const std::string& appid, std::size_t nth_word, std::string* port = nullptr) {
  const std::string started = world.Start(appid);
  if (started.empty()) return 0;
  if (port) *port = started;
  const auto word = [&appid](const json& e) {
    return Lifecycle(kLifecycleDomReady, appid)(e) || Lifecycle(kLifecycleErrorPage, appid)(e) ||
           Lifecycle(kLifecycleClosed, appid)(e);
  };
  if (!world.events().WaitForCount(word, nth_word, 150s)) return 0;
  std::size_t seen = 0;
  for (const json& e : world.events().Snapshot()) {
    if (word(e) && ++seen == nth_word) return e["event"].get<int>();
  }
  return 0;
}

// The failure page the runtime of `appid` showed ("ShowFailWidget" and the record's name).
bool ShowedFailure(HostWorld& world, const std::string& appid, const std::string& name) {
  const std::optional<Runtime> runtime = world.RuntimeFor(appid);
  return runtime && RuntimeRecords(world.env().data_root(), runtime->pid).find("ShowFailWidget \"" + name + "\"") !=
                        std::string::npos;
}

class DamagedState : public ::testing::Test {
 protected:
  void SetUp() override {
    world_.ServeSampleApis();
    ASSERT_EQ(world_.Init(json{{"preload_process_number", 0}}), VELTOR_OK);
    root_ = QString::fromStdString(world_.env().data_root());
  }

  // A first start of the applet (it stores what it needs), then its close.
  void FirstStart(const std::string& appid) {
    ASSERT_EQ(StartAndHear(world_, appid, ++words_[appid]), kLifecycleDomReady) << world_.Logs();
    ASSERT_TRUE(CloseAndAwait(world_, appid, ++closes_[appid]));
  }

  HostWorld world_;
  QString root_;
  std::map<std::string, std::size_t> words_;
  std::map<std::string, std::size_t> closes_;
};

TEST_F(DamagedState, ADamagedDatabaseIsSetAsideAndTheAppletStartsOnANewOne) {
  FirstStart(kOnePage);
  const QString database = root_ + "/veltor.db";
  const struct {
    const char* name;
    std::function<void()> damage;
  } rows[] = {
      {"its first bytes overwritten", [&] {
         QFile file(database);
         ASSERT_TRUE(file.open(QIODevice::ReadWrite));
         file.write(QByteArray(100, 'x'));
       }},
      {"cut short", [&] { ASSERT_TRUE(QFile(database).resize(QFileInfo(database).size() / 2)); }},
      {"a folder in its place", [&] {
         ASSERT_TRUE(QFile::remove(database));
         ASSERT_TRUE(QDir().mkpath(database + "/inside"));
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    for (const QString& old : SetAside(root_, "veltor.db")) fs::remove_all((root_ + "/" + old).toStdString());
    row.damage();
    const bool folder = QFileInfo(database).isDir();
    const QByteArray planted = folder ? QByteArray() : ReadBytes(database);
    ASSERT_EQ(StartAndHear(world_, kOnePage, ++words_[kOnePage]), kLifecycleDomReady) << world_.Logs();
    const QStringList aside = SetAside(root_, "veltor.db");
    ASSERT_EQ(aside.size(), 1) << aside.join(' ').toStdString();
    EXPECT_EQ(QFileInfo(root_ + "/" + aside.front()).isDir(), folder);
    if (!folder) {
      EXPECT_EQ(ReadBytes(root_ + "/" + aside.front()), planted);
    }
    EXPECT_NE(world_.Logs().find("database cannot be read, set aside as"), std::string::npos);
    ASSERT_TRUE(CloseAndAwait(world_, kOnePage, ++closes_[kOnePage]));
    EXPECT_EQ(DatabaseIntegrity(root_.toStdString()), "ok");
  }
}

TEST_F(DamagedState, ADatabaseTheRuntimeMayNotOpenEndsTheStartWithTheFailurePage) {
  if (!g_modes_hold) GTEST_SKIP() << "file modes do not hold for the runtimes here";
  FirstStart(kOnePage);
  const QString database = root_ + "/veltor.db";
  const QByteArray before = ReadBytes(database);
  ASSERT_EQ(::chmod(database.toUtf8().constData(), 0), 0);
  EXPECT_EQ(StartAndHear(world_, kOnePage, ++words_[kOnePage]), kLifecycleErrorPage) << world_.Logs();
  EXPECT_TRUE(ShowedFailure(world_, kOnePage, "VT_SERVICE_DBERR")) << world_.Logs();
  ASSERT_TRUE(CloseAndAwait(world_, kOnePage, ++closes_[kOnePage]));
  EXPECT_EQ(world_.LifecycleCount(kLifecycleDomReady, kOnePage), 1u);
  // Not damaged, so not touched.
  struct stat info {};
  ASSERT_EQ(::stat(database.toUtf8().constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0u);
  ASSERT_EQ(::chmod(database.toUtf8().constData(), 0600), 0);
  EXPECT_EQ(ReadBytes(database), before);
  EXPECT_TRUE(SetAside(root_, "veltor.db").isEmpty());
}

TEST_F(DamagedState, AStoredPackageThatIsNotAsItWasStoredIsFetchedAgainNeverServed) {
  FirstStart(kOnePage);
  FirstStart(kTabbed);
  const std::map<QString, QString> reference = Packages(root_);
  const QString one_page = PackagePath(root_, reference, "code/" + IdentifyOf(kOnePage) + "/");
  const QString framework = PackagePath(root_, reference, "/framework");
  QString tabbed;
  for (const auto& [path, digest] : reference) {
    if (path.contains("code/" + IdentifyOf(kTabbed) + "/") && !path.contains("_sub")) tabbed = root_ + "/" + path;
  }
  ASSERT_FALSE(one_page.isEmpty() || framework.isEmpty() || tabbed.isEmpty()) << reference.size();
  const struct {
    const char* name;
    const std::string& appid;
    const char* sample;
    const QString& file;
    std::function<void(const QString&)> damage;
    bool needs_modes;
  } rows[] = {
      {"a page of a packed package changed", kOnePage, "one-page", one_page, [](const QString& path) {
         const QByteArray bytes = ReadBytes(path);
         ASSERT_TRUE(bytes.contains("data-applet=\"one-page\""));
         WriteBytes(path, QByteArray(bytes).replace("data-applet=\"one-page\"", "data-applet=\"one-PAGE\""));
       }, false},
      {"a packed package cut short", kOnePage, "one-page", one_page,
       [](const QString& path) { ASSERT_TRUE(QFile(path).resize(QFileInfo(path).size() / 2)); }, false},
      {"a packed package emptied", kOnePage, "one-page", one_page,
       [](const QString& path) { ASSERT_TRUE(QFile(path).resize(0)); }, false},
      {"one byte of the base library changed", kOnePage, "one-page", framework,
       [](const QString& path) { WriteBytes(path, OneByteChanged(ReadBytes(path))); }, false},
      {"one byte of a zip package changed", kTabbed, "tabbed", tabbed,
       [](const QString& path) { WriteBytes(path, OneByteChanged(ReadBytes(path))); }, false},
      {"the base library unreadable", kOnePage, "one-page", framework,
       [](const QString& path) { ASSERT_EQ(::chmod(path.toUtf8().constData(), 0), 0); }, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.needs_modes && !g_modes_hold) continue;
    row.damage(row.file);
    std::string port;
    ASSERT_EQ(StartAndHear(world_, row.appid, ++words_[row.appid], &port), kLifecycleDomReady) << world_.Logs();
    // The page shown is the stored one as it was published, served by a whole base library.
    const DevTools dev_tools(QString::fromStdString(port));
    EXPECT_FALSE(FindSamplePage(dev_tools, row.sample, kPageWaitMs).isEmpty()) << SamplePageStates(dev_tools);
    EXPECT_EQ(Packages(root_), reference);
    EXPECT_NE(world_.Logs().find("stored package failed its check"), std::string::npos);
    ASSERT_TRUE(CloseAndAwait(world_, row.appid, ++closes_[row.appid]));
  }
}

TEST_F(DamagedState, APackageThatCannotBeFetchedAgainEndsTheStartWithTheFailurePage) {
  FirstStart(kOnePage);
  const QString package = PackagePath(root_, Packages(root_), "code/" + IdentifyOf(kOnePage) + "/");
  ASSERT_FALSE(package.isEmpty());
  std::string served;
  for (const json& entry : world_.server().Log()) {
    const std::string path = entry.value("path", "");
    if (path.find(".vkpkgz") != std::string::npos && path.find("framework") == std::string::npos) served = path;
  }
  ASSERT_FALSE(served.empty());
  ASSERT_TRUE(QFile(package).resize(0));
  // Whatever the server now sends for it does not match its digest.
  const json rule = world_.server().Command(
      {{"cmd", "rule"}, {"match", {{"path", served}}}, {"action", {{"status", 200}, {"body", "not the package"}}}});
  ASSERT_TRUE(rule.value("ok", false)) << rule;
  EXPECT_EQ(StartAndHear(world_, kOnePage, ++words_[kOnePage]), kLifecycleErrorPage) << world_.Logs();
  EXPECT_TRUE(ShowedFailure(world_, kOnePage, "APPLET_MD5_FAIL")) << world_.Logs();
  ASSERT_TRUE(CloseAndAwait(world_, kOnePage, ++closes_[kOnePage]));
  EXPECT_EQ(world_.LifecycleCount(kLifecycleDomReady, kOnePage), 1u);
}

TEST_F(DamagedState, ADamagedStorageIsSetAsideAndTheAppletsFirstCallSaysSo) {
  std::string port;
  ASSERT_EQ(StartAndHear(world_, kOnePage, ++words_[kOnePage], &port), kLifecycleDomReady) << world_.Logs();
  {
    const DevTools dev_tools(QString::fromStdString(port));
    const QString page = FindSamplePage(dev_tools, "one-page", kPageWaitMs);
    ASSERT_FALSE(page.isEmpty()) << SamplePageStates(dev_tools);
    const json set = CallInPage(dev_tools, page, "setStorage", {{"key", "kept"}, {"data", "stored before"}});
    ASSERT_EQ(set.value("errMsg", "").rfind("setStorage:ok", 0), 0u) << set;
  }
  ASSERT_TRUE(CloseAndAwait(world_, kOnePage, ++closes_[kOnePage]));

  QString storage;
  QDirIterator it(root_, {"storage.dat"}, QDir::Files, QDirIterator::Subdirectories);
  if (it.hasNext()) storage = it.next();
  ASSERT_FALSE(storage.isEmpty());
  const QByteArray damaged = OneByteChanged(ReadBytes(storage));
  WriteBytes(storage, damaged);

  ASSERT_EQ(StartAndHear(world_, kOnePage, ++words_[kOnePage], &port), kLifecycleDomReady) << world_.Logs();
  const DevTools dev_tools(QString::fromStdString(port));
  const QString page = FindSamplePage(dev_tools, "one-page", kPageWaitMs);
  ASSERT_FALSE(page.isEmpty()) << SamplePageStates(dev_tools);
  const auto get = [&] { return CallInPage(dev_tools, page, "getStorage", {{"key", "kept"}}).value("errMsg", ""); };
  EXPECT_NE(get().find("storage damaged"), std::string::npos);
  EXPECT_NE(get().find("data not found"), std::string::npos);
  EXPECT_EQ(CallInPage(dev_tools, page, "setStorage", {{"key", "kept"}, {"data", "stored after"}})
                .value("errMsg", "")
                .rfind("setStorage:ok", 0),
            0u);
  EXPECT_EQ(CallInPage(dev_tools, page, "getStorage", {{"key", "kept"}}).value("data", ""), "stored after");
  const QStringList aside = SetAside(QFileInfo(storage).path(), "storage.dat");
  ASSERT_EQ(aside.size(), 1);
  EXPECT_EQ(ReadBytes(QFileInfo(storage).path() + "/" + aside.front()), damaged);
  ASSERT_TRUE(CloseAndAwait(world_, kOnePage, ++closes_[kOnePage]));
}

// Writes at `path` a launcher that spoils the applet's start-parameter file as the runtime is
// about to read it (after the library wrote it), as the control file says, then runs the
// runtime in its own place.
void WriteSpoilingLauncher(const std::string& path, const std::string& control, const std::string& data_root) {
  const std::string target = data_root + "/config/" + IdentifyOf(kOnePage).toStdString();
  const std::string program = VELTOR_RUNTIME_PROGRAM;
  WriteFile(path, "#!/usr/bin/python3\n"
                  "import os, sys\n"
                  "target = " + json(target).dump() + "\n"
                  "control = " + json(control).dump() + "\n"
                  "mode = open(control).read().strip() if os.path.exists(control) else ''\n"
                  "if mode and os.path.isfile(target):\n"
                  "    data = open(target, 'rb').read()\n"
                  "    if mode == 'folder':\n"
                  "        os.remove(target)\n"
                  "        os.makedirs(target + '/inside')\n"
                  "    else:\n"
                  "        i = len(data) // 2\n"
                  "        spoiled = {'byte_changed': data[:i] + bytes([data[i] ^ 0x55]) + data[i + 1:],\n"
                  "                   'cut_short': data[:i], 'emptied': b''}[mode]\n"
                  "        open(target, 'wb').write(spoiled)\n"
                  "os.execv(" + json(program).dump() + ", [" + json(program).dump() + "] + sys.argv[1:])\n");
  fs::permissions(path, fs::perms::owner_all);
}

TEST(DamagedStartParameters, ASpoiledFileEndsTheStartWithTheFailurePage) {
  TempDir dir;
  const std::string control = dir / "spoil";
  const std::string launcher = dir / "launcher";
  // The bundle's program is the launcher, written once the world's data root is known.
  HostWorld world(QString(), launcher);
  WriteSpoilingLauncher(launcher, control, world.env().data_root());
  world.ServeSampleApis();
  ASSERT_EQ(world.Init(json{{"preload_process_number", 0}}), VELTOR_OK);
  std::size_t words = 0;
  std::size_t closes = 0;
  // A file left as the library wrote it starts the applet (and by its end the library's
  // helper runtime, which goes through the launcher too, has started).
  ASSERT_EQ(StartAndHear(world, kOnePage, ++words), kLifecycleDomReady) << world.Logs();
  ASSERT_TRUE(CloseAndAwait(world, kOnePage, ++closes));
  for (const char* mode : {"byte_changed", "cut_short", "emptied", "folder"}) {
    SCOPED_TRACE(mode);
    WriteFile(control, mode);
    EXPECT_EQ(StartAndHear(world, kOnePage, ++words), kLifecycleErrorPage) << world.Logs();
    EXPECT_TRUE(ShowedFailure(world, kOnePage, "VT_START_PARAMS_UNREADABLE")) << world.Logs();
    ASSERT_TRUE(CloseAndAwait(world, kOnePage, ++closes));
    fs::remove_all(world.env().data_root() + "/config/" + IdentifyOf(kOnePage).toStdString());
  }
  EXPECT_EQ(world.LifecycleCount(kLifecycleDomReady, kOnePage), 1u);
}

}  // namespace
}  // namespace veltor_test

int main(int argc, char** argv) {
  // Before any runtime is started: the runtimes of this process do not pass over file modes.
  veltor_test::g_modes_hold = veltor_test::DropFileAccessOverrideForChildren();
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
