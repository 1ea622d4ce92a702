// The device services with real browser views: a page reads the entry URLs that readZipEntry
// answers, and the map and media-choice handlers drive the built-in scripts, whose reports
// come back the way the service page hands them on.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "device_test_bed.h"
#include "fixture_scheme_handler.h"
#include "manager/map_location_handler.h"
#include "manager/media_choice_handler.h"
#include "manager/page_host.h"
#include "recording_view.h"
#include "service/file_service.h"
#include "zip_maker.h"

namespace device_test {
namespace {

using veltor::manager::MapLocationHandler;
using veltor::manager::MediaChoiceHandler;
using veltor::manager::PageHost;
using veltor::service::FileService;

// One recording view as the page on top; what its built-in scripts report through
// "getDataByJavascript" becomes the page host's signals, as the service page relays them.
class ViewPageHost : public PageHost {
 public:
  // Each recorded call is checked as it arrives. Its parameters are JSON text inside the record,
  // so they are parsed a second time, and the "type" member selects the signal. Other calls and
  // unknown types are dropped without a signal.
  explicit ViewPageHost(RecordingView* view) : view_(view) {
    connect(&view_->bridge(), &RecordingBridge::recorded, this, [this] {
      // Only the newest record is read, so the bridge has to append a record before it emits the
      // signal.
      const QJsonObject record = view_->bridge().records().last();
      if (record.value("C").toString() != QLatin1String("getDataByJavascript")) return;
      const QJsonObject params = QJsonDocument::fromJson(record.value("paramsString").toString().toUtf8()).object();
      const QString type = params.value("type").toString();
      // A "result" that is missing or not an object becomes an empty object, so the listeners then
      // receive "{}".
      const QString result = QString::fromUtf8(QJsonDocument(params.value("result").toObject()).toJson(QJsonDocument::Compact));
      if (type == QLatin1String("location")) emit OnShowMapFinish(result);
      if (type == QLatin1String("insertNativeMapFinish")) emit OnInsertNativeMapFinish();
      if (type == QLatin1String("getVideoInfo")) emit OnVideoInfoFinish(result);
    });
  }
  int64_t TopViewId() const override { return 1; }
  // Id 1 is the one view that exists, matching TopViewId; RunScript can therefore ignore the id it
  // is given.
  bool HasView(int64_t id) const override { return id == 1; }
  void RunScript(int64_t, const QString& script) override { view_->RunRaw(script); }
  QString ScriptsBaseUrl() const override { return QStringLiteral("velapp://local/scripts"); }
  // The path is joined to the source folder without a separator, so one of the two has to supply
  // the slash. A script that cannot be opened yields a null string, not an error.
  QString LoadScript(const QString& path) const override {
    QFile file(QStringLiteral(VELTOR_SCRIPTS_SOURCE_DIR) + path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }

 private:
  // Not owned. The view must outlive the host; in the tests the view is a fixture member and the
  // host a local of the test body, so the host goes first.
  RecordingView* view_;
};

class ViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The page has to be registered before the view loads its URL. If the load fails, the
    // assertion ends SetUp and the test body does not run.
    TheFixtureHandler().AddPage(QStringLiteral("blank.html"), "<!DOCTYPE html><html><body><p>page</p></body></html>");
    ASSERT_TRUE(view_.Load(FixtureUrl(QStringLiteral("/standin/page/blank.html"))));
  }
  // Members are destroyed in reverse order, so the view is gone before the applet root whose files
  // its pages read.
  AppletRoot root_;
  RecordingView view_;
};

// Reads a URL in the page with XMLHttpRequest: the body as hex digits, or "error".
QString Fetch(RecordingView& view, const std::string& url) {
  // Dumping the URL as JSON gives a quoted and escaped JavaScript string literal, so quotes or
  // non-ASCII characters in it cannot break the script. The result comes back as JSON text, which
  // is why the expected values carry their own double quotes.
  return view.Run(QStringLiteral(
                      "new Promise(function (resolve) { var x = new XMLHttpRequest(); x.open('GET', %1);"
                      " x.responseType = 'arraybuffer';"
                      " x.onload = function () { resolve(Array.from(new Uint8Array(x.response), function (b) {"
                      "   return ('0' + b.toString(16)).slice(-2); }).join('')); };"
                      " x.onerror = function () { resolve('error'); }; x.send(); })")
                      .arg(QString::fromStdString(Json(url).dump())));
}

TEST_F(ViewTest, APageReadsTheAnsweredEntryUrls) {
  // The explicit length of 5 is needed because the first byte is NUL; without it the string would
  // be empty.
  const std::string bytes("\x00\xff\x41\x42\x43", 5);
  ASSERT_TRUE(zip_maker::MakeZip(root_.Local("usr/p.zip"), {{"d/a.bin", bytes}, {"名 字.txt", "héllo"}}));
  // Three spellings of one archive member are asked for, and each answer is found under the path
  // exactly as requested. Position 1 with length 2 selects ff 41; position 3 without a length runs
  // to the end and selects 42 43.
  const Json requests = Json::array({Json{{"path", "d/a.bin"}, {"encoding", "hex"}},
                                     Json{{"path", "/d/a.bin"}, {"encoding", "base64"}, {"position", 1}, {"length", 2}},
                                     Json{{"path", "./d/a.bin"}, {"encoding", "binary"}, {"position", 3}},
                                     Json{{"path", "名 字.txt"}, {"encoding", "utf8"}}});
  const auto result = FileService::GetInstance().ReadZipEntry("readZipEntry", Json{{"filePath", "velfile://usr/p.zip"}, {"entries", requests}});
  ASSERT_EQ(result.status, 0) << result.data.dump();
  const Json& entries = result.data["entries"];
  // Fetch answers the body's bytes as hex digits: hex and Base64 bodies are text themselves.
  const auto body = [](const QByteArray& bytes) { return "\"" + QString::fromLatin1(bytes.toHex()) + "\""; };
  EXPECT_EQ(Fetch(view_, entries["d/a.bin"]["url"]), body("00ff414243"));
  // The bytes ff 41 are "/0E=" in Base64, and Fetch shows those four characters as 2f30453d.
  EXPECT_EQ(Fetch(view_, entries["/d/a.bin"]["url"]), body(QByteArray("\xff\x41", 2).toBase64()));
  EXPECT_EQ(Fetch(view_, entries["./d/a.bin"]["url"]), body("BC"));
  EXPECT_EQ(Fetch(view_, entries["名 字.txt"]["url"]), body("h\xc3\xa9llo"));
  // The handler serves nothing but the three roots: not the applet's storage file.
  root_.Write(root_.Local("storage.dat"), "sealed");
  // The size of 6 matches the six bytes just written, so a wrong size cannot explain the error.
  EXPECT_EQ(Fetch(view_, "velrequest://readzipentry?path=velfile://storage.dat&start=0&len=0&size=6&encoding=binary"), "\"error\"");
}

TEST_F(ViewTest, MapPageThroughTheHandler) {
  ViewPageHost host(&view_);
  MapLocationHandler handler(&host);
  auto record = std::make_shared<CallRecord>();
  VelTorBridgeModel request;
  request.event = QStringLiteral("chooseLocation");
  request.paramsString = QStringLiteral(R"({"latitude":30.5,"longitude":114.3,"name":"not passed"})");
  request.callbacks = Recorder(record);
  handler.OnLocationMessage(request);
  const QString frame = QStringLiteral("document.querySelector('#__veltor_map_overlay iframe')");
  // The overlay's frame loads on its own time, and calling chooseMapPlace before its script has
  // run would fail. The promise resolves at once if the function is there already, otherwise on
  // the frame's load event.
  ASSERT_EQ(view_.RunJson(QStringLiteral("new Promise(function (resolve) { var f = %1; if (f.contentWindow.chooseMapPlace)"
                                         " resolve(true); else f.addEventListener('load', function () { resolve(true); }); })")
                              .arg(frame)),
            QJsonValue(true));
  // The place with index 1 is picked. Its coordinates, 30.4993 and 114.3015, differ from the
  // requested 30.5 and 114.3, so the answer must come from the page's choice and not from the
  // request.
  view_.RunRaw(frame + ".contentWindow.chooseMapPlace(1);");
  ASSERT_TRUE(WaitForAnswer(record));
  EXPECT_EQ(record->code, 0);
  EXPECT_EQ(record->data, Json::parse(R"({"name":"样例图书馆","address":"样例路 2 号","latitude":30.4993,"longitude":114.3015})"));
}

TEST_F(ViewTest, MediaChoiceDescribesTheVideoAndWritesItsThumbnail) {
  Installed<veltor::service::FileDialogs, FakeDialogs> dialogs;
  QTemporaryDir outside;
  const QString clip = outside.path() + "/clip.webm";
  ASSERT_TRUE(QFile::copy(QStringLiteral(VELTOR_SOURCE_DIR "/tools/fixtures/media/sample.webm"), clip));
  // The fake dialog hands back the copied clip as the chosen file, so no real dialog waits for a
  // person.
  dialogs->open_answers = {{clip}};
  ViewPageHost host(&view_);
  MediaChoiceHandler handler(&host);
  auto record = std::make_shared<CallRecord>();
  VelTorBridgeModel request;
  request.C = QStringLiteral("chooseMedia");
  request.paramsString = QStringLiteral(R"({"mediaType":["video"]})");
  request.callbacks = Recorder(record);
  handler.ChooseMedia(request);
  // The wait is given a large explicit limit because the answer needs a round trip through the
  // page, which reports the video's details by way of OnVideoInfoFinish.
  ASSERT_TRUE(WaitForAnswer(record, 60000));
  ASSERT_EQ(record->code, 0) << record->data.dump();
  const Json& video = record->data["tempFiles"][0];
  EXPECT_EQ(video["width"], 160);
  EXPECT_EQ(video["height"], 120);
  EXPECT_EQ(video["fileType"], "video");
  ASSERT_TRUE(video.contains("thumbTempFilePath")) << video.dump();
  const QString thumb = QString::fromStdString(video["thumbTempFilePath"].get<std::string>());
  EXPECT_TRUE(thumb.startsWith("velfile://tmp/tmp_") && thumb.endsWith(".webm.thumb.png")) << thumb.toStdString();
  EXPECT_FALSE(QImage(root_.Local(thumb.mid(10))).isNull());
}

}  // namespace
}  // namespace device_test
