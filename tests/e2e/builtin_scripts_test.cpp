// The built-in scripts package's pages and templates, filled and run the way the runtime does
// it, in bare views whose bridge records what they report.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "fixture_scheme_handler.h"
#include "recording_view.h"

namespace {

// Addresses below this one are read from the script sources at each request, so the scripts need
// no built package here.
constexpr char kScripts[] = "velapp://local/scripts";

// A file that cannot be opened gives an empty string. The script made from it then does nothing,
// which shows later as a record that never comes.
QString Template(const QString& relative) {
  QFile file(QStringLiteral(VELTOR_SCRIPTS_SOURCE_DIR "/") + relative);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// What a page reported through "getDataByJavascript": {"type", "result"}.
QJsonObject Reported(const QJsonObject& record) {
  // These checks do not end the helper: a record of the wrong kind is marked as a failure and
  // still parsed.
  EXPECT_EQ(record.value("type"), QJsonValue("invoke"));
  EXPECT_EQ(record.value("command"), QJsonValue("postMessage"));
  EXPECT_EQ(record.value("C"), QJsonValue("getDataByJavascript"));
  // The answer is JSON held as text inside the record, so it is parsed a second time. Text that is
  // no JSON object gives an empty object, on which the callers' comparisons fail.
  return QJsonDocument::fromJson(record.value("paramsString").toString().toUtf8()).object();
}

// Gives each test a new view on a page without scripts of its own. Its records are therefore
// counted from the start: the first report is record 0, the second record 1.
class BuiltinScriptsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The page has to be added before the load, since the handler looks its name up when the
    // request comes. The handler outlives the test, so later tests just replace the page with the
    // same text.
    TheFixtureHandler().AddPage(QStringLiteral("blank.html"), "<!DOCTYPE html><html><body><p>page</p></body></html>");
    ASSERT_TRUE(view_.Load(FixtureUrl(QStringLiteral("/standin/page/blank.html"))));
  }
  RecordingView view_;
};

// The calls are made on one page without a reload, so each check also sees what the earlier calls
// left behind.
TEST(UnableOpenPageTest, SetDataShowsTheOutcomeAndTheOriginAsText) {
  RecordingView view;
  ASSERT_TRUE(view.Load(QUrl(QString::fromLatin1(kScripts) + "/unable_open_page/index.html")));
  // Evaluated afresh after each call. Place 4 is the content text, and the image count in place 5
  // would be 1 if the origin had been put in as markup.
  const QString state = QStringLiteral(
      "[document.title, document.getElementById('title').textContent, document.getElementById('originText').textContent,"
      " document.getElementById('origin').hidden, document.getElementById('content').textContent,"
      " document.querySelectorAll('img').length]");
  // The language script, then the call, as the runtime runs them for a refused address.
  view.RunRaw(QStringLiteral(
      "window.__veltor_language__ = 'zh_CN';window.__veltor_language_data__ = {\"content\":[\"not registered\","
      "\"blacklisted\"],\"documentTitle\":\"Cannot open\",\"domain\":\"Domain\",\"title\":\"This page cannot open\"};"
      "window.setData('DOMAIN_ERROR', 'VZ_DOMAIN_IN_BLACKLIST', 'https://a<img src=x>.example');"));
  // The code chooses the entry of "content": the blacklist code shows entry 1, and the whitelist
  // code of the next call shows entry 0.
  EXPECT_EQ(view.RunJson(state),
            QJsonArray({"Cannot open", "This page cannot open", "https://a<img src=x>.example", false, "blacklisted", 0}));
  view.RunRaw(QStringLiteral("window.setData('DOMAIN_ERROR', 'VZ_DOMAIN_NOT_IN_WHITELIST', 'https://b.example');"));
  EXPECT_EQ(view.RunJson(state).toArray().at(4), QJsonValue("not registered"));

  // The missing-page road, with the page's own texts when the runtime gives none.
  view.RunRaw(QStringLiteral("window.__veltor_language_data__ = undefined; window.setData('PATH_NOT_EXISTS', '', '');"));
  // An empty origin hides its element but does not clear the text, which is still that of the
  // second call.
  EXPECT_EQ(view.RunJson(state),
            QJsonArray({"无法打开页面", "无法打开页面", "https://b.example", true, "该页面不存在，请与小程序开发者联系", 0}));
  // Each entry joins the first two arguments of a call, so the empty code of the third leaves a
  // bare slash at its end.
  EXPECT_EQ(view.RunJson("window.__calls.map(function (c) { return c[0] + '/' + c[1]; })"),
            QJsonArray({"DOMAIN_ERROR/VZ_DOMAIN_IN_BLACKLIST", "DOMAIN_ERROR/VZ_DOMAIN_NOT_IN_WHITELIST", "PATH_NOT_EXISTS/"}));
}

// Opens the chooser twice in the same page, once to pick a place and once to cancel. The test acts
// through the functions of the page inside the iframe and reads the outcome from the bridge.
TEST_F(BuiltinScriptsTest, MapChooserReportsThePlaceOrACancel) {
  const QString options = QStringLiteral(R"({"event":"chooseLocation","latitude":30.5,"longitude":114.3,"openType":"choose"})");
  const QString map_url = QString::fromLatin1(kScripts) + "/map/map.html";
  const QString frame = QStringLiteral("document.querySelector('#__veltor_map_overlay iframe')");
  // The frame may have finished loading before this runs, and then its load event would not come
  // again. So the function is looked for first, and the event is awaited only when it is not there
  // yet.
  const QString loaded = QStringLiteral(
      "new Promise(function (resolve) { var f = %1; if (f.contentWindow.chooseMapPlace) resolve(true);"
      " else f.addEventListener('load', function () { resolve(true); }); })").arg(frame);

  // Both values go into one arg call, which fills the markers in a single pass. With chained
  // calls, a percent sign and digit inside the options could be taken for a marker.
  view_.RunRaw(Template("map/iframe.js").arg(options, map_url));
  ASSERT_EQ(view_.RunJson(loaded), QJsonValue(true));
  view_.RunRaw(frame + ".contentWindow.chooseMapPlace(1);");
  ASSERT_TRUE(view_.WaitForRecords(1));
  const QJsonObject chosen = Reported(view_.bridge().records().at(0));
  EXPECT_EQ(chosen.value("type"), QJsonValue("location"));
  // The coordinates are those of the chosen place, 30.4993 and 114.3015, and not the 30.5 and
  // 114.3 the chooser was opened with.
  EXPECT_EQ(chosen.value("result").toObject(),
            Json(R"({"name":"样例图书馆","address":"样例路 2 号","latitude":30.4993,"longitude":114.3015})"));
  // A missing element evaluates to null, which equals a default QJsonValue. The overlay must be
  // gone before the second opening, or the frame query could find the old iframe.
  EXPECT_EQ(view_.RunJson("document.getElementById('__veltor_map_overlay')"), QJsonValue());

  view_.RunRaw(Template("map/iframe.js").arg(options, map_url));
  ASSERT_EQ(view_.RunJson(loaded), QJsonValue(true));
  view_.RunRaw(frame + ".contentWindow.cancelMap();");
  // The number counts all records since the view was made, so the cancel is the second one.
  ASSERT_TRUE(view_.WaitForRecords(2));
  const QJsonObject cancelled = Reported(view_.bridge().records().at(1));
  // The runtime counts a result whose text holds "cancel" in quotes as a cancel.
  EXPECT_TRUE(QJsonDocument(cancelled.value("result").toObject()).toJson(QJsonDocument::Compact).contains("\"cancel\""));
}

// Follows one map through insert, update and destroy, using the entry the template leaves in
// window.__mapBridges under the map's id.
TEST_F(BuiltinScriptsTest, MapComponentIsKeptByItsIdUntilDestroyed) {
  view_.RunRaw(Template("map/map_instance.js")
                   .arg(QString::fromLatin1(kScripts) + "/map", QStringLiteral(R"({"mapId":"m1","latitude":1.5,"longitude":2.5,"webviewId":9})"),
                        QStringLiteral("77")));
  ASSERT_TRUE(view_.WaitForRecords(1));
  // The callback id was put into the script as the text 77 and comes back as a number.
  EXPECT_EQ(Reported(view_.bridge().records().at(0)),
            Json(R"({"type":"insertNativeMapFinish","result":{"mapId":"m1","callbackId":77}})"));
  EXPECT_EQ(view_.RunJson("[typeof window.__mapBridges.m1.emit, document.querySelectorAll('iframe').length]"),
            QJsonArray({"function", 1}));
  // The runtime's update and destroy scripts.
  view_.RunRaw(QStringLiteral("\n(() => {\n  const payload = {\"cid\":\"m1\",\"latitude\":3};\n  const mapId = payload.cid || payload.mapId;\n"
                              "  const mapBridge = window.__mapBridges[mapId];\n  mapBridge && mapBridge.emit('update', payload);\n})();"));
  // The update is laid over the first options: latitude goes from 1.5 to 3, longitude stays 2.5
  // and "cid" is added. The comparison is of text, so the order of the keys counts too.
  EXPECT_EQ(view_.RunJson("decodeURIComponent(document.querySelector('iframe').src.split('#')[1])"),
            QJsonValue(R"({"mapId":"m1","latitude":3,"longitude":2.5,"webviewId":9,"cid":"m1","openType":"component"})"));
  view_.RunRaw(QStringLiteral("\n(() => {\n  const payload = {\"mapId\":\"m1\"};\n  const mapId = payload.cid || payload.mapId;\n"
                              "  const mapBridge = window.__mapBridges[mapId];\n  mapBridge && mapBridge.emit('destroy');\n})();"));
  // Both the entry and its iframe have to go. This payload has no "cid", so the id came from
  // "mapId".
  EXPECT_EQ(view_.RunJson("[typeof window.__mapBridges.m1, document.querySelectorAll('iframe').length]"),
            QJsonArray({"undefined", 0}));
}

TEST_F(BuiltinScriptsTest, MediaChooserDescribesVideosAndLeavesOtherFilesAlone) {
  // A short WebM recorded in the page itself stands for the picked file.
  const QJsonValue video = view_.RunJson(
      "new Promise(function (resolve) {"
      " var canvas = document.createElement('canvas'); canvas.width = 64; canvas.height = 48;"
      " var g = canvas.getContext('2d'); var parts = []; var frames = 0;"
      " var recorder = new MediaRecorder(canvas.captureStream(30), {mimeType: 'video/webm'});"
      " recorder.ondataavailable = function (e) { parts.push(e.data); };"
      " recorder.onstop = function () { resolve(URL.createObjectURL(new Blob(parts, {type: 'video/webm'}))); };"
      " recorder.start();"
      " (function draw() { g.fillStyle = frames % 2 ? '#125aff' : '#ff5a12'; g.fillRect(0, 0, 64, 48);"
      "   if (++frames < 20) requestAnimationFrame(draw); else recorder.stop(); })(); })");
  // The recorder stops at the twentieth frame, and the promise resolves only in onstop, when the
  // parts are joined. The address thus names a finished recording.
  ASSERT_TRUE(video.toString().startsWith("blob:"));
  // One video and one image in the same pick show that the script decides for each file by itself.
  const QJsonObject picked{
      {"type", "mix"},
      {"tempFiles", QJsonArray({QJsonObject{{"tempFilePath", video}, {"realFilePath", "/tmp/v.webm"}, {"size", 900},
                                            {"fileType", "video"}},
                                QJsonObject{{"tempFilePath", "velfile://tmp/a.png"}, {"realFilePath", "/tmp/a.png"},
                                            {"size", 5}, {"fileType", "image"}}})}};
  view_.RunRaw(Template("media/choose_media.js").arg(QString::fromUtf8(QJsonDocument(picked).toJson(QJsonDocument::Compact))));
  ASSERT_TRUE(view_.WaitForRecords(1));
  const QJsonObject reported = Reported(view_.bridge().records().at(0));
  EXPECT_EQ(reported.value("type"), QJsonValue("getVideoInfo"));
  const QJsonArray files = reported.value("result").toObject().value("tempFiles").toArray();
  ASSERT_EQ(files.size(), 2);
  const QJsonObject described = files.at(0).toObject();
  // The picked entry held no size, so 64 and 48 can only have been read from the video, whose
  // canvas was 64 by 48.
  EXPECT_EQ(described.value("width"), QJsonValue(64));
  EXPECT_EQ(described.value("height"), QJsonValue(48));
  EXPECT_EQ(described.value("realFilePath"), QJsonValue("/tmp/v.webm"));
  EXPECT_TRUE(described.value("thumb").toString().startsWith("data:image/png;base64,"));
  // The image is compared as a whole object, so a single added or changed field would fail here.
  EXPECT_EQ(files.at(1).toObject(), picked.value("tempFiles").toArray().at(1).toObject());

  // A cancelled pick is reported as the file service gave it.
  view_.RunRaw(Template("media/choose_media.js").arg(QStringLiteral(R"({"errMsg":"cancel"})")));
  ASSERT_TRUE(view_.WaitForRecords(2));
  // This pick has no "tempFiles" at all, and the script must still report it under the same type.
  EXPECT_EQ(Reported(view_.bridge().records().at(1)), Json(R"({"type":"getVideoInfo","result":{"errMsg":"cancel"}})"));
}

}  // namespace
