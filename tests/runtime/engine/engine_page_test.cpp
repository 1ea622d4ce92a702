// The engine as the runtime starts it: our helper program as the subprocess executable
// (its bundle path holds spaces), the one profile, a page served through the page scheme,
// the start script, and the remote-debugging target list.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <functional>
#include <memory>

#include "engine/engine_bootstrap.h"
#include "engine/engine_profile.h"
#include "engine_test_run.h"
#include "engine/veltor_render_app.h"

namespace webview = com::quandrel::veltor::webview;

namespace {

constexpr int kWaitMs = 60000;

// Points at the folder on main's stack. main sets it before the engine starts, so the tests and
// PageHandler use it without a null check.
QTemporaryDir* g_dir = nullptr;
webview::EngineSettings g_settings;

// Serves "velapp://local/<absolute path>" from the test's folder only.
class PageHandler : public QWebEngineUrlSchemeHandler {
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  void requestStarted(QWebEngineUrlRequestJob* job) override {
    const QString path = job->requestUrl().path();
    // The job owns the file, because the engine reads from it after this method has returned; a
    // file on the stack would be gone by then.
    auto* file = new QFile(path, job);
    // The slash at the end of the prefix keeps out a neighbour whose name begins the same: with
    // /tmp/a as the folder, /tmp/a/x.html passes and /tmp/ab/x.html does not. The prefix is
    // checked first, so a path that fails it is not opened.
    if (!path.startsWith(g_dir->path() + QLatin1Char('/')) || !file->open(QIODevice::ReadOnly)) {
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    job->reply("text/html", file);
  }
};

// The folder's path starts with a slash, so the result has the host "local" and the file's full
// path as its path, which is what PageHandler opens. The file is closed on return, so the page is
// complete before the caller loads it.
QUrl WritePage(const QString& name, const QByteArray& html) {
  QFile file(g_dir->filePath(name));
  file.open(QIODevice::WriteOnly);
  file.write(html);
  return QUrl(QStringLiteral("velapp://local") + file.fileName());
}

// Makes the asynchronous call a blocking one: a nested event loop runs until the callback has
// stored the value. After a timeout the result is an invalid QVariant, which reads as an empty
// string or 0.
QVariant RunScript(QWebEnginePage* page, const QString& script) {
  QVariant result;
  QEventLoop loop;
  page->runJavaScript(script, [&](const QVariant& value) {
    result = value;
    loop.quit();
  });
  QTimer::singleShot(kWaitMs, &loop, &QEventLoop::quit);
  loop.exec();
  return result;
}

// Asks the engine's own HTTP server for its targets. A timeout and a body that is not a JSON array
// give an empty list, so the caller sees its page as missing.
QJsonArray DebuggingTargets() {
  QNetworkAccessManager network;
  const QUrl url(QStringLiteral("http://127.0.0.1:%1/json/list").arg(g_settings.remote_debugging_port));
  std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(url)));
  QSignalSpy finished(reply.get(), &QNetworkReply::finished);
  if (!reply->isFinished() && !finished.wait(kWaitMs)) return {};
  return QJsonDocument::fromJson(reply->readAll()).array();
}

// Command lines of the processes whose parent is this process.
QList<QByteArray> ChildCommandLines() {
  QList<QByteArray> lines;
  std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
  while (dirent* entry = ::readdir(proc.get())) {
    const QByteArray pid(entry->d_name);
    QFile status(QStringLiteral("/proc/%1/status").arg(QString::fromLatin1(pid)));
    if (pid.toInt() <= 0 || !status.open(QIODevice::ReadOnly)) continue;
    const QByteArray text = status.readAll();
    // The line breaks on both sides make this a match of the whole line: when this process is 12,
    // a child of process 123 does not count.
    if (!text.contains("\nPPid:\t" + QByteArray::number(::getpid()) + "\n")) continue;
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(QString::fromLatin1(pid)));
    if (cmdline.open(QIODevice::ReadOnly)) lines << cmdline.readAll();
  }
  return lines;
}

// Gives each test a new view whose page is on the profile that is current at that moment. A test
// that switches applets therefore goes back to vtserver1/vtapp1 at its end: that profile has
// main's scheme handler, without which the next test's page would not load.
class EnginePageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view_ = std::make_unique<QWebEngineView>();
    view_->setPage(new QWebEnginePage(webview::EngineProfile::Get(), view_.get()));
    view_->resize(400, 300);
    view_->show();
  }

  // The spy exists before load() is called, so the signal cannot be missed. The result is true
  // only when the signal came in time and its argument reports success.
  bool Load(const QUrl& url) {
    QSignalSpy finished(view_->page(), &QWebEnginePage::loadFinished);
    view_->page()->load(url);
    return finished.wait(kWaitMs) && finished.first().first().toBool();
  }

  std::unique_ptr<QWebEngineView> view_;
};

TEST_F(EnginePageTest, PageSchemeServesAPageThatTheDebuggingListShows) {
  const QUrl url = WritePage(QStringLiteral("index.html"), "<html><title>first</title><p>hello</p></html>");
  ASSERT_TRUE(Load(url));

  bool listed = false;
  for (const QJsonValue& target : DebuggingTargets()) {
    const QJsonObject object = target.toObject();
    listed = listed || (object.value(QStringLiteral("type")).toString() == QStringLiteral("page") &&
                        object.value(QStringLiteral("url")).toString() == url.toString());
  }
  EXPECT_TRUE(listed) << "page " << url.toString().toStdString() << " missing from /json/list";
}

TEST_F(EnginePageTest, DocumentsSeeTheStartScriptLanguageAndProductBeforeTheirOwnScripts) {
  // The page's own script copies the global into the title. Had the start script run later, the
  // title would be "undefined".
  const QUrl url = WritePage(QStringLiteral("globals.html"),
                             "<html><script>document.title = String(window.isWinSDK);</script></html>");
  ASSERT_TRUE(Load(url));
  EXPECT_EQ(view_->page()->title(), QStringLiteral("true"));

  // One JSON text carries the nine values, so a single comparison checks their order and types
  // too; a global that is not defined would show up as null.
  const QVariant seen = RunScript(view_->page(), QStringLiteral(
      "JSON.stringify([window.isSupportFrameSet, window.isSupportVeltorWebsocket, window.__vtjs_environment,"
      " window.__vtjs_user_data_path, window.__vtjs_menuButtonBoundingClientRect.vertical.left,"
      " window.__vtjs_menuButtonBoundingClientRect.horizontal.height, navigator.language,"
      " navigator.userAgent.indexOf('VelTorTest/1.0') > 0, navigator.userAgent.indexOf('Chrome/') < 0])"));
  EXPECT_EQ(seen.toString(), QStringLiteral(R"([true,true,"miniprogram","velfile://usr",414,44,"zh-CN",true,true])"));
}

TEST_F(EnginePageTest, BridgeShimIsDefinedInEveryFrameBeforePageScripts) {
  webview::VelTorRenderApp::InstallBridgeShim(
      webview::EngineProfile::Get(), QStringLiteral("window.VelTorExecuteCommandAsync = function () { return 7; };"));
  WritePage(QStringLiteral("child.html"),
            "<html><script>parent.postMessage(typeof window.VelTorExecuteCommandAsync, '*');</script></html>");
  // The top page notes its own view of the function at once and adds the frame's when the message
  // comes. A frame without the shim would give "function/undefined". The relative address of the
  // frame resolves to the same folder, so PageHandler serves it too.
  const QUrl url = WritePage(
      QStringLiteral("frames.html"),
      "<html><script>window.top_seen = typeof window.VelTorExecuteCommandAsync;"
      "window.addEventListener('message', function (e) { document.title = window.top_seen + '/' + e.data; });"
      "</script><iframe src='child.html'></iframe></html>");
  QSignalSpy titled(view_->page(), &QWebEnginePage::titleChanged);
  ASSERT_TRUE(Load(url));
  // The title may reach its final value before or after the load ends, so it is read again after
  // each change. The loop stops when a whole wait brings no change.
  while (view_->page()->title() != QStringLiteral("function/function") && titled.wait(kWaitMs)) {
  }
  EXPECT_EQ(view_->page()->title(), QStringLiteral("function/function"));
}

TEST_F(EnginePageTest, SubprocessesRunThroughTheHelperAndLogIntoTheEngineLog) {
  ASSERT_TRUE(Load(WritePage(QStringLiteral("plain.html"), "<p>plain</p>")));
  bool viaHelper = false;
  for (const QByteArray& line : ChildCommandLines()) {
    // The zero byte ends the first argument, so the program must be exactly the helper, spaces in
    // its path included, and not a longer path that begins alike.
    viaHelper = viaHelper || line.startsWith(QByteArray(VELTOR_HELPER_PATH) + '\0');
  }
  EXPECT_TRUE(viaHelper);

  QFile log(g_settings.log_file);
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  EXPECT_TRUE(log.readAll().contains("DevTools listening on ws://127.0.0.1:"));
}

TEST_F(EnginePageTest, ProfileKeepsItsDataInThePrivateCacheFolder) {
  ASSERT_TRUE(Load(WritePage(QStringLiteral("store.html"),
                             "<script>localStorage.setItem('k', 'v');</script><p>stored</p>")));
  const QWebEngineProfile* profile = webview::EngineProfile::Get();
  EXPECT_FALSE(profile->isOffTheRecord());
  EXPECT_EQ(profile->persistentStoragePath(), g_settings.cache_path + QStringLiteral("/vtserver1/vtapp1"));
  EXPECT_TRUE(profile->cachePath().startsWith(profile->persistentStoragePath() + QLatin1Char('/')));
  // The mask leaves the read bits of group and others, and both must be clear; the owner's bits
  // are not looked at.
  EXPECT_EQ(QFile(g_settings.cache_path).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
}

// Each applet has its own profile: what one stores, another does not read (an applet of
// another server under the same id neither), and going back to the first finds its data
// again. Views keep the profile they were made on.
TEST_F(EnginePageTest, EachAppletReadsOnlyItsOwnStorage) {
  const QUrl page = WritePage(QStringLiteral("own.html"), "<p>own</p>");
  ASSERT_TRUE(Load(page));
  ASSERT_EQ(RunScript(view_->page(), QStringLiteral("localStorage.setItem('who', 'first'); 1")).toInt(), 1);
  QWebEngineProfile* first = webview::EngineProfile::Get();

  // The first folder differs from the current one in the identity, the second in the server, so
  // both parts must separate the storage.
  for (const char* folder : {"vtserver1/vtapp2", "vtserver2/vtapp1"}) {
    SCOPED_TRACE(folder);
    QWebEngineProfile* other_profile = webview::EngineProfile::UseApplet(QString::fromLatin1(folder));
    ASSERT_NE(other_profile, nullptr);
    EXPECT_NE(other_profile, first);
    EXPECT_EQ(webview::EngineProfile::Get(), other_profile);
    EXPECT_EQ(other_profile->persistentStoragePath(),
              g_settings.cache_path + QLatin1Char('/') + QLatin1String(folder));
    EXPECT_EQ(view_->page()->profile(), first);
    // A scheme handler is installed per profile and main put its own on the first, so the other
    // profile needs one before it can load the page. It is removed at the end of the pass, before
    // it is destroyed.
    PageHandler handler;
    other_profile->installUrlSchemeHandler("velapp", &handler);
    QWebEngineView other;
    other.setPage(new QWebEnginePage(other_profile, &other));
    QSignalSpy loaded(other.page(), &QWebEnginePage::loadFinished);
    other.page()->load(page);
    ASSERT_TRUE(loaded.wait(kWaitMs));
    // getItem gives null for a missing key, and String() makes it the text "null", which differs
    // from the empty text of a script that did not answer.
    EXPECT_EQ(RunScript(other.page(), QStringLiteral("String(localStorage.getItem('who'))")).toString(),
              QStringLiteral("null"));
    RunScript(other.page(), QStringLiteral("localStorage.setItem('who', 'second'); 1"));
    other_profile->removeUrlSchemeHandler(&handler);
  }

  EXPECT_EQ(webview::EngineProfile::UseApplet(QStringLiteral("vtserver1/vtapp1")), first);
  EXPECT_EQ(RunScript(view_->page(), QStringLiteral("localStorage.getItem('who')")).toString(), QStringLiteral("first"));
}

TEST_F(EnginePageTest, AFolderWhoseDataWasClearedIsEmptiedBeforeItIsUsedAgain) {
  const QString folder = g_settings.cache_path + QStringLiteral("/vtserver1/vtapp3");
  ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/Local Storage")));
  QFile left(folder + QStringLiteral("/Local Storage/left"));
  ASSERT_TRUE(left.open(QIODevice::WriteOnly));
  left.close();
  // The marker lies beside the folder, not in it: its name is the folder's path plus the suffix.
  QFile marker(folder + QLatin1String(webview::EngineProfile::kClearedSuffix));
  ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
  marker.close();
  ASSERT_NE(webview::EngineProfile::UseApplet(QStringLiteral("vtserver1/vtapp3")), nullptr);
  EXPECT_FALSE(left.exists());
  EXPECT_FALSE(marker.exists());
  // Clearing the current applet's data marks its folder for the end of the engine.
  webview::EngineProfile::ClearAppletData();
  EXPECT_TRUE(marker.exists());
  webview::EngineProfile::UseApplet(QStringLiteral("vtserver1/vtapp1"));
}

// A profile of the earlier layout, one folder per identity whatever the server, goes to the
// applet of a server only when the data root shows that no other server's applet has run
// under that identity.
TEST_F(EnginePageTest, AProfileOfTheEarlierLayoutGoesOnlyToTheServerItWasMadeFor) {
  const QString root = g_settings.data_root;
  const auto ran = [&](const QString& server, const QString& leaf) {
    ASSERT_TRUE(QDir().mkpath(root + QLatin1Char('/') + server + QLatin1Char('/') + leaf));
  };
  // The rows share one data root, so each uses an identity of its own. Two cases without a clear
  // owner differ: vtold4 has no trace at all and its folder stays, vtold5 has traces under both
  // servers and its folder is removed.
  const struct {
    const char* identity;
    std::function<void()> runs;
    bool cleared;
    const char* outcome;  // "taken", "left" or "removed"
  } rows[] = {
      {"vtold1", [&] { ran("vtserver1", "code/vtold1/1.0.0_abc"); }, false, "taken"},
      {"vtold2", [&] { ran("vtserver1", "userdata/user-1/vtold2/usr"); }, false, "taken"},
      {"vtold3", [&] { ran("vtserver2", "code/vtold3"); }, false, "left"},
      {"vtold4", [] {}, false, "left"},
      {"vtold5", [&] { ran("vtserver1", "code/vtold5"); ran("vtserver2", "userdata/user-2/vtold5"); }, false,
       "removed"},
      {"vtold6", [&] { ran("vtserver1", "code/vtold6"); }, true, "removed"},
      // A name that only begins like the identity shows nothing.
      {"vtold7", [&] { ran("vtserver1", "code/vtold7"); ran("vtserver2", "code/vtold7_1"); }, false, "taken"},
  };
  for (const auto& row : rows) {
    const QString identity = QString::fromLatin1(row.identity);
    SCOPED_TRACE(row.identity);
    row.runs();
    const QString earlier = g_settings.cache_path + QLatin1Char('/') + identity;
    ASSERT_TRUE(QDir().mkpath(earlier + QStringLiteral("/Local Storage")));
    QFile kept(earlier + QStringLiteral("/Local Storage/kept"));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.close();
    if (row.cleared) {
      QFile marker(earlier + QLatin1String(webview::EngineProfile::kClearedSuffix));
      ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    }
    const QString folder = webview::EngineProfile::AppletFolder(QStringLiteral("vtserver1"), identity);
    ASSERT_NE(webview::EngineProfile::UseApplet(folder), nullptr);
    const QString now = g_settings.cache_path + QStringLiteral("/vtserver1/") + identity;
    const std::string outcome = row.outcome;
    // Two checks tell three outcomes apart: "taken" has the file in the new folder and no earlier
    // folder, "left" has the earlier folder alone, "removed" has neither.
    EXPECT_EQ(QFileInfo::exists(now + QStringLiteral("/Local Storage/kept")), outcome == "taken");
    EXPECT_EQ(QFileInfo::exists(earlier), outcome == "left");
    EXPECT_FALSE(QFileInfo::exists(earlier + QLatin1String(webview::EngineProfile::kClearedSuffix)));
  }
  webview::EngineProfile::UseApplet(QStringLiteral("vtserver1/vtapp1"));
}

TEST(EngineProfileTest, AppletFoldersAreTwoPlainComponents) {
  // Stands for a replaced name: 32 hex digits, checked by shape and not by value. For example
  // "a/b" under vtserver1 must give vtserver1/ and 32 digits, while a plain name is kept as it is.
  const QString digest = QStringLiteral("[0-9a-f]{32}");
  const struct {
    const char* server;
    const char* identify;
    QString folder;  // a pattern of the whole folder
  } rows[] = {
      {"", "vtapp1", QString()},
      {"vtserver1", "", QString()},
      {"0123abcdef0123abcdef0123abcdef01", "vt_app-1", QStringLiteral("0123abcdef0123abcdef0123abcdef01/vt_app-1")},
      {"vtserver1", "..", QStringLiteral("vtserver1/") + digest},
      {"vtserver1", "a/b", QStringLiteral("vtserver1/") + digest},
      {"a b", "vtapp1", digest + QStringLiteral("/vtapp1")},
      {"..", "x\\y", digest + QLatin1Char('/') + digest},
  };
  for (const auto& row : rows) {
    const QString folder =
        webview::EngineProfile::AppletFolder(QString::fromUtf8(row.server), QString::fromUtf8(row.identify));
    // The anchored pattern must match the whole folder; without the anchors a longer result that
    // merely contains the expected text would pass.
    EXPECT_TRUE(QRegularExpression(QRegularExpression::anchoredPattern(row.folder)).match(folder).hasMatch())
        << row.server << " " << row.identify << " -> " << folder.toStdString();
  }
  // UseApplet takes two components that are not empty; one, three, an empty one or a step up with
  // ".." gives null.
  for (const char* folder : {"../x", "vtapp1", "vtserver1/../x", "vtserver1/vtapp1/x", "/vtapp1", "vtserver1/"}) {
    EXPECT_EQ(webview::EngineProfile::UseApplet(QString::fromLatin1(folder)), nullptr) << folder;
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QTemporaryDir dir;
  g_dir = &dir;
  g_settings = veltor_test::EngineTestSettings(dir, QStringLiteral("data/cache/libcef_cache"));
  g_settings.user_agent_product = QStringLiteral("VelTorTest/1.0");
  g_settings.remote_debugging_port = veltor_test::FreeLocalPort();
  g_settings.applet_folder = QStringLiteral("vtserver1/vtapp1");
  g_settings.data_root = dir.filePath(QStringLiteral("data"));
  return veltor_test::RunWithEngine(argc, argv, g_settings, [](QWebEngineProfile* profile) {
    PageHandler handler;
    // The handler must be in place before the first page loads, and it comes off the profile
    // before it is destroyed at the end of this function.
    profile->installUrlSchemeHandler("velapp", &handler);
    const int result = RUN_ALL_TESTS();
    profile->removeAllUrlSchemeHandlers();
    return result;
  });
}
