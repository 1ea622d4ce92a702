// The URL schemes as pages reach them: XHR and element loads from a "velapp" page against
// "velfile", "velrequest", "velapp" and "velh5" addresses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QSignalSpy>
#include <iterator>

#include "app/script_literal.h"
#include "app/veltor_service.h"
#include "package_fixtures.h"
#include "package_folder.h"
#include "packed_package_writer.h"
#include "page_test_env.h"
#include "storage/app_pkg_manager.h"
#include "webview/url_schemes.h"
#include "webview/veltor_web_client.h"

namespace page_test {
namespace {

namespace packer = com::quandrel::veltor::packer;
using com::quandrel::veltor::service::VelTorService;

// Every test runs against a small probe page whose script turns a synchronous request into one
// string: "status:body" when it succeeds and "error" when it throws, so outcomes can be compared
// as plain text. The suite set-up lays out the shared files, a link and a packed package once;
// each test then gets a fresh view on the probe. Get passes an address into the page's script and
// hands back that string. The tests that change the service singleton and the registered origin
// host put both back at their end, because later tests in the same process read the same state.
const QByteArray kProbe = R"(<html><head><script>
window.get = function (url) {
  var x = new XMLHttpRequest();
  try { x.open('GET', url, false); x.send(); return x.status + ':' + x.responseText; } catch (e) { return 'error'; }
};
window.image = function (url) {
  return new Promise(function (done) { var i = new Image(); i.onload = function () { done('loaded'); };
    i.onerror = function () { done('error'); }; i.src = url; });
};
</script></head><body>probe</body></html>)";

// Packs the tree into a packed package at path.
void Pack(const veltor_test::Tree& tree, const QString& path) {
  // The packer lists files from a real folder, so the tree is first written out next to the target
  // under an added ".src" ending.
  const std::string source = path.toStdString() + ".src";
  veltor_test::WriteTree(source, tree);
  std::vector<packer::PackageFile> files;
  std::string error;
  // A failed ASSERT returns from Pack alone; the caller carries on, and the failure is still
  // recorded against the suite.
  ASSERT_TRUE(packer::ListPackageFiles(source, &files, &error)) << error;
  ASSERT_TRUE(packer::WritePackedPackage(files, path.toStdString(), &error)) << error;
}

class SchemePageTest : public ::testing::Test {
 protected:
  // Runs once, before the first test. The tests count on these contents and add their own files
  // without overwriting them.
  static void SetUpTestSuite() {
    const QString usr = TheEnv().user_data + QStringLiteral("/usr/");
    WriteFile(usr + QStringLiteral("a.txt"), "hello");
    WriteFile(usr + QStringLiteral("a b.txt"), "spaced");
    // Each byte equals its own offset, so an expected range can be read straight off the request:
    // start 2 and length 3 must give 02 03 04.
    WriteFile(usr + QStringLiteral("f.bin"), QByteArray::fromHex("000102030405"));
    // Gives usr/dir a real folder behind it, so the error expected for that address is not merely
    // that of a missing path.
    WriteFile(usr + QStringLiteral("dir/inner.txt"), "inner");
    WriteFile(TheEnv().user_data + QStringLiteral("/store/s.txt"), "stored");
    // Lies directly in the user data folder, beside usr and store. It has to exist, or the
    // refusals expected for it would pass for lack of a file. The link made next, usr/out, points
    // to it from inside a served folder.
    WriteFile(TheEnv().user_data + QStringLiteral("/storage.dat"), "secret storage");
    ::symlink((TheEnv().user_data + QStringLiteral("/storage.dat")).toUtf8().constData(),
              (usr + QStringLiteral("out")).toUtf8().constData());
    WriteFile(TheEnv().root + QStringLiteral("/veltor.db"), "database");
    WriteFile(TheEnv().code_dir + QStringLiteral("/js/main.js"), "var fromPackage = 1;");
    const QString prefix = TheEnv().root + QStringLiteral("/custom/scripts");
    // The package sits beside the path custom/scripts, and nothing is unpacked there. A page below
    // that path can therefore only come out of the package.
    Pack({{"tool/index.html", "<p>packed page</p>"}, {"tool/app.js", "packed();"}}, prefix + QStringLiteral(".vkpkgz"));
    com::quandrel::veltor::manager::AppPkgManager::GetInstance().SetupCustom(
        prefix.toStdString(), prefix.toStdString() + ".vkpkgz", "", 2);
  }

  void SetUp() override {
    WriteFile(TheEnv().code_dir + QStringLiteral("/probe.html"), kProbe);
    // A new view per test also means new page globals, so a result left in window by one test
    // cannot satisfy the wait of another.
    view_ = OpenView(domain::kPageBuiltIn, LocalUrl(TheEnv().code_dir + QStringLiteral("/probe.html")));
  }

  QString Get(const QString& url) { return Get(view_.get(), url); }
  // Takes the view as an argument so that the same request can be made from pages of different
  // origins. The address goes in through ScriptLiteral to arrive as one string argument, and the
  // single arg call does not scan the inserted text again, so sequences such as %20 or %2e reach
  // the page unchanged.
  static QString Get(webview::VelTorWebView* view, const QString& url) {
    return Eval(view, QStringLiteral("get(%1)").arg(com::quandrel::veltor::util::ScriptLiteral::Text(url))).toString();
  }

  std::unique_ptr<webview::VelTorWebView> view_;
};

TEST_F(SchemePageTest, FileAndRangeAddresses) {
  struct Case {
    const char* url;
    const char* expected;
  };
  // The range rows all read a file of six bytes. Start 4 with the largest int as length gives the
  // last two, 04 05, so the end is clipped and the sum must not overflow. Start -5 counts as 0,
  // while start 10 lies past the end and fails. A length of 0 falls back to size, 4 here, and
  // fails when size is absent too. The base64 text AgME is the same 02 03 04 as the hex row.
  const Case cases[] = {
      {"velfile://usr/a.txt?t=1", "200:hello"},
      {"velfile://usr/a%20b.txt", "200:spaced"},
      {"velfile://store/s.txt", "200:stored"},
      {"velfile://usr/dir", "error"},
      {"velfile://usr/missing.txt", "error"},
      {"velfile://usr/../storage.dat", "error"},
      {"velfile://usr/%2e%2e/storage.dat", "error"},
      {"velfile://usr/out", "error"},
      {"velfile://storage.dat", "error"},
      {"velfile://other/a.txt", "error"},
      {"velrequest://readzipentry?path=velfile://usr/f.bin&start=2&len=3&encoding=hex", "200:020304"},
      {"velrequest://readzipentry?path=velfile://usr/f.bin&start=2&len=3&encoding=base64", "200:AgME"},
      {"velrequest://readzipentry?path=velfile://usr/f.bin&start=0&len=0&size=4&encoding=hex", "200:00010203"},
      {"velrequest://readzipentry?path=velfile://usr/f.bin&start=0&len=0&encoding=hex", "error"},
      {"velrequest://readzipentry?path=velfile://usr/f.bin&start=10&len=3&encoding=hex", "error"},
      {"velrequest://readzipentry?path=velfile://usr/f.bin&start=4&len=2147483647&encoding=hex", "200:0405"},
      {"velrequest://readzipentry?path=velfile://usr/f.bin&start=-5&len=1&encoding=hex", "200:00"},
      {"velrequest://readzipentry?path=velfile://usr/a%20b.txt&start=0&len=6&encoding=utf8", "200:spaced"},
      {"velrequest://readzipentry?path=velfile://usr/out&start=0&len=6", "error"},
      {"velrequest://readzipentry?path=/etc/hostname&start=0&len=3", "error"},
      {"velrequest://other?path=velfile://usr/f.bin&start=0&len=3&encoding=hex", "error"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Get(QString::fromLatin1(c.url)).toStdString(), c.expected) << c.url;
  }
  // Only the length is compared, as the bytes are unprintable: four characters of "200:" and three
  // of data make 7.
  EXPECT_EQ(Eval(view_.get(), QStringLiteral("get('velrequest://readzipentry?path=velfile://usr/f.bin&start=2&len=3"
                                            "&encoding=binary').length")).toInt(), 7);
}

TEST_F(SchemePageTest, ElementLoadsAndPagePackages) {
  WriteFile(TheEnv().user_data + QStringLiteral("/usr/pic.svg"),
            "<svg xmlns='http://www.w3.org/2000/svg' width='2' height='2'/>");
  // Image loads finish after the script has returned, so each promise leaves its outcome in a page
  // global for the wait below to find.
  Eval(view_.get(), QStringLiteral("image('velfile://usr/pic.svg').then(function (s) { window.ok1 = s; });"
                                  "image('velfile://usr/dir').then(function (s) { window.bad1 = s; });"));
  // Joining both outcomes lets one wait cover both loads; until they are in, the expression gives
  // only a part of the expected text.
  EXPECT_EQ(EvalUntil(view_.get(), QStringLiteral("(window.ok1 || '') + '/' + (window.bad1 || '')"),
                      QStringLiteral("loaded/error")),
            QStringLiteral("loaded/error"));

  const QString custom = TheEnv().root + QStringLiteral("/custom/scripts");
  EXPECT_EQ(Get(LocalUrl(custom + QStringLiteral("/tool/index.html"))), QStringLiteral("200:<p>packed page</p>"));
  EXPECT_EQ(Get(LocalUrl(custom + QStringLiteral("/tool/missing.html"))), QStringLiteral("error"));
  EXPECT_EQ(Get(LocalUrl(TheEnv().code_dir + QStringLiteral("/js/main.js"))), QStringLiteral("200:var fromPackage = 1;"));
  // The database exists, so the error comes from its place outside the code folder.
  EXPECT_EQ(Get(LocalUrl(TheEnv().root + QStringLiteral("/veltor.db"))), QStringLiteral("error"));
  EXPECT_EQ(Get(QStringLiteral("velapp://local/etc/hostname")), QStringLiteral("error"));
  // This names the main.js that was served above, under another host, so the host alone accounts
  // for the refusal.
  EXPECT_EQ(Get(QStringLiteral("velapp://other") + TheEnv().code_dir + QStringLiteral("/js/main.js")),
            QStringLiteral("error"));
}

TEST_F(SchemePageTest, FlattenedPageIsCopiedOnce) {
  WriteFile(TheEnv().code_dir + QStringLiteral("/pages/flat/index.html"), "<p>first</p>");
  domain::PageModel page;
  page.path = QStringLiteral("pages/flat/index");
  // The page path becomes a single file name in the code folder: pages/flat/index turns into
  // __pages_flat_index__.html, with slashes as underscores and two more at either end.
  const QString url = webview::VelTorWebClient::PageLocalUrl(page);
  EXPECT_EQ(url, LocalUrl(TheEnv().code_dir + QStringLiteral("/__pages_flat_index__.html")));
  // Changing the source after the first call shows whether the copy is made again. The second call
  // returns the same address, and the page still reads "first".
  WriteFile(TheEnv().code_dir + QStringLiteral("/pages/flat/index.html"), "<p>second</p>");
  EXPECT_EQ(webview::VelTorWebClient::PageLocalUrl(page), url);
  EXPECT_EQ(Get(url), QStringLiteral("200:<p>first</p>"));

  // Flattened in the same way, this path would give the name checked below. The returned address
  // is of no interest here, only that no such copy appears.
  page.path = QStringLiteral("../../../../veltor");
  webview::VelTorWebClient::PageLocalUrl(page);
  EXPECT_FALSE(QFileInfo::exists(TheEnv().code_dir + QStringLiteral("/__.._.._.._.._veltor__.html")));
  // The path starts with the letters "http" but has no scheme, and comes back exactly as given.
  page.path = QStringLiteral("httpdocs/index");
  EXPECT_EQ(webview::VelTorWebClient::PageLocalUrl(page), QStringLiteral("httpdocs/index"));
}

TEST_F(SchemePageTest, WebPageOriginIsServedFromTheApplet) {
  VelTorService& context = VelTorService::GetInstance();
  context.GetConfig().settings_["h5_origin_url"] = "https://h5.vtapp.test/app";
  context.applet_.projectType = 3;
  // The host is registered apart from the settings, so a test has to set up both and undo both.
  webview::UrlSchemes::RegisterOriginHost(QStringLiteral("https://h5.vtapp.test/app"));
  struct Case {
    const char* url;
    const char* expected;
  };
  // The part of the path after /app is looked up in the code folder, and the query plays no part
  // in it. The refused rows leave the prefix, name no file, leave an absolute path after the
  // prefix, climb with encoded dots, or use a host that was not registered.
  const Case cases[] = {
      {"velh5://h5.vtapp.test/app/js/main.js?x=1", "200:var fromPackage = 1;"},
      {"velh5://h5.vtapp.test/other/js/main.js", "error"},
      {"velh5://h5.vtapp.test/app/", "error"},
      {"velh5://h5.vtapp.test/app//etc/hostname", "error"},
      {"velh5://h5.vtapp.test/app/%2e%2e/%2e%2e/veltor.db", "error"},
      {"velh5://elsewhere.test/app/js/main.js", "error"},
  };
  for (const Case& c : cases) EXPECT_EQ(Get(QString::fromLatin1(c.url)).toStdString(), c.expected) << c.url;
  context.GetConfig().settings_.erase("h5_origin_url");
  context.applet_.projectType = 0;
  // The host is still registered at this point. The address that was served before now fails
  // because the setting and the project type are gone, so they count at the time of the request.
  EXPECT_EQ(Get(QStringLiteral("velh5://h5.vtapp.test/app/js/main.js")), QStringLiteral("error"));
  webview::UrlSchemes::RegisterOriginHost(QString());
}

// The applet's files are read through "velfile" addresses; as "velapp" documents they would
// run with the applet's bridge and origin.
TEST_F(SchemePageTest, TheUserDataFolderIsNoPartOfThePages) {
  const QString user_data = TheEnv().user_data;
  WriteFile(user_data + QStringLiteral("/tmp/t.txt"), "temporary");
  // Sits next to the served folders rather than in one of them, as storage.dat does.
  WriteFile(user_data + QStringLiteral("/loose.txt"), "loose");
  struct Case {
    const char* path;
    const char* velfile;
  };
  const Case cases[] = {
      {"/usr/a.txt", "200:hello"}, {"/store/s.txt", "200:stored"}, {"/tmp/t.txt", "200:temporary"},
      {"/storage.dat", "error"},   {"/loose.txt", "error"},         {"/usr/../storage.dat", "error"},
      {"/usr/%2e%2e/storage.dat", "error"}, {"/usr/out", "error"}, {"/usr", "error"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Get(LocalUrl(user_data + QLatin1String(c.path))).toStdString(), "error") << c.path;
    EXPECT_EQ(Get(QStringLiteral("velfile:/") + QLatin1String(c.path)).toStdString(), c.velfile) << c.path;
  }

  // Pictures read from disk keep to the same folders.
  QImage image(2, 2, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  // A real encoded picture is needed, since ReadFile fills a pixmap. The same bytes go to all
  // three places below, which leaves the location as the only difference between the results.
  image.save(&buffer, "PNG");
  auto& packages = com::quandrel::veltor::manager::AppPkgManager::GetInstance();
  QPixmap pixmap;
  EXPECT_TRUE(packages.ReadFile(WriteFile(TheEnv().code_dir + QStringLiteral("/p.png"), png).toStdString(), &pixmap, true));
  EXPECT_FALSE(packages.ReadFile(WriteFile(user_data + QStringLiteral("/usr/p.png"), png).toStdString(), &pixmap, true));
  EXPECT_FALSE(packages.ReadFile(WriteFile(user_data + QStringLiteral("/p.png"), png).toStdString(), &pixmap, true));
}

TEST_F(SchemePageTest, OnlyAppletAndWebPageOriginDocumentsReadTheSchemes) {
  VelTorService& context = VelTorService::GetInstance();
  context.GetConfig().settings_["h5_origin_url"] = "https://h5.vtapp.test/app";
  context.applet_.projectType = 3;
  webview::UrlSchemes::RegisterOriginHost(QStringLiteral("https://h5.vtapp.test/app"));
  WriteFile(TheEnv().user_data + QStringLiteral("/usr/pic.svg"),
            "<svg xmlns='http://www.w3.org/2000/svg' width='2' height='2'/>");
  const QString reads[] = {
      QStringLiteral("velfile://usr/a.txt"),
      QStringLiteral("velrequest://readzipentry?path=velfile://usr/f.bin&start=2&len=3&encoding=hex"),
      LocalUrl(TheEnv().code_dir + QStringLiteral("/js/main.js")),
      QStringLiteral("velh5://h5.vtapp.test/app/js/main.js"),
  };
  // Matched to reads by index, so the two arrays must keep the same order and length.
  const char* const applet_answers[] = {"200:hello", "200:020304", "200:var fromPackage = 1;",
                                        "200:var fromPackage = 1;"};

  LoopbackServer server;
  // The remote page gets the same script as the applet page, so a different answer can only come
  // from where the document was loaded.
  server.Serve("/probe.html", kProbe);
  auto remote = OpenView(domain::kPageWebView, server.Url(QStringLiteral("/probe.html")));
  auto entry = OpenView(domain::kPageWebEntry, QStringLiteral("https://h5.vtapp.test/app/probe.html"));
  // The entry view is opened with an https address but ends up on velh5, where the probe file of
  // the code folder answers it. If that did not happen, the loop below would test some other kind
  // of page, so the test stops here.
  ASSERT_EQ(entry->client()->url().scheme(), QStringLiteral("velh5"));
  for (size_t i = 0; i < std::size(reads); ++i) {
    EXPECT_EQ(Get(reads[i]).toStdString(), applet_answers[i]) << "applet page: " << reads[i].toStdString();
    EXPECT_EQ(Get(entry.get(), reads[i]).toStdString(), applet_answers[i]) << "origin page: " << reads[i].toStdString();
    EXPECT_EQ(Get(remote.get(), reads[i]), QStringLiteral("error")) << "remote page: " << reads[i].toStdString();
  }
  // The final 1 gives the script a plain value to return in place of a promise.
  Eval(remote.get(), QStringLiteral("image('velfile://usr/pic.svg').then(function (s) { window.img = s; }); 1"));
  EXPECT_EQ(EvalUntil(remote.get(), QStringLiteral("window.img || ''"), QStringLiteral("error")), QStringLiteral("error"));

  // A frame with an opaque origin inside an applet page is no applet document.
  Eval(view_.get(), QStringLiteral(R"(addEventListener('message', function (e) { window.framed = e.data; });
    var f = document.createElement('iframe'); f.sandbox = 'allow-scripts';
    f.srcdoc = '<script>var x = new XMLHttpRequest(); try { x.open("GET", "velfile://usr/a.txt", false); x.send();'
             + ' parent.postMessage(x.status + ":" + x.responseText, "*"); } catch (e) { parent.postMessage("error", "*"); }'
             + '<' + '/script>';
    document.body.appendChild(f); 1)"));
  // The sandbox attribute lacks allow-same-origin, which is what makes the frame's origin opaque.
  // The frame cannot touch the parent's globals either, so its result arrives by message.
  EXPECT_EQ(EvalUntil(view_.get(), QStringLiteral("window.framed || ''"), QStringLiteral("error")), QStringLiteral("error"));

  // The remote page cannot open the file as its next document; the host still can.
  QSignalSpy finished(remote->client(), &QWebEnginePage::loadFinished);
  Eval(remote.get(), QStringLiteral("location.href = 'velfile://usr/a.txt'; 1"));
  ASSERT_TRUE(finished.wait(kWaitMs));
  EXPECT_FALSE(finished.first().first().toBool());
  // The same view and the same address as the failed navigation; only the side that asks for it
  // has changed, from page script to host code.
  remote->client()->load(QUrl(QStringLiteral("velfile://usr/a.txt")));
  ASSERT_TRUE(WaitLoaded(remote.get()));
  EXPECT_EQ(Eval(remote.get(), QStringLiteral("document.body.innerText")).toString(), QStringLiteral("hello"));

  context.GetConfig().settings_.erase("h5_origin_url");
  context.applet_.projectType = 0;
  webview::UrlSchemes::RegisterOriginHost(QString());
}

}  // namespace
}  // namespace page_test
