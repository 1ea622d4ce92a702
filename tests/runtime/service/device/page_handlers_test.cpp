// Map, location and media-choice requests of the page layer through a stand-in page host:
// the scripts run in the right view, requests of one kind wait for each other, every wait
// has an end, and thumbnails are written only beside the applet's own copies.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>

#include "app/path_util.h"
#include "device_test_bed.h"
#include "manager/map_location_handler.h"
#include "manager/media_choice_handler.h"
#include "manager/page_host.h"
#include "service/file_service.h"

namespace device_test {
namespace {

using veltor::manager::MapLocationHandler;
using veltor::manager::MediaChoiceHandler;
using veltor::manager::PageHost;
using veltor::service::FileDialogs;

// Drives the map and media-choice handlers against a page host that only records what it is told
// to run, so each test plays the page itself. A request goes in with a CallRecord behind its
// callbacks, the handler's script lands in runs together with the view id, and the test answers by
// emitting one of the host's finish signals. The outcome is then read from the record's code, data
// and answer count. The handlers find their page through top and views, so a test sets these
// before it sends the request. LoadScript reads the script sources from the source tree, so the
// expectations cover real script text.
class FakePageHost : public PageHost {
 public:
  int64_t top = 0;
  QSet<int64_t> views;
  std::vector<std::pair<int64_t, QString>> runs;

  int64_t TopViewId() const override { return top; }
  bool HasView(int64_t id) const override { return views.contains(id); }
  void RunScript(int64_t id, const QString& script) override { runs.emplace_back(id, script); }
  QString ScriptsBaseUrl() const override { return QStringLiteral("velapp://local/scripts"); }
  QString LoadScript(const QString& path) const override {
    QFile file(QStringLiteral(VELTOR_SOURCE_DIR "/runtime/resources/scripts") + path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }
};

// Builds a request the way the bridge would deliver it, with the event name in both event and C
// and the arguments as JSON text. The view stays 0 unless a test needs a particular page.
VelTorBridgeModel LocationRequest(const char* event, const Json& args, const std::shared_ptr<CallRecord>& record,
                                  int64_t view = 0) {
  VelTorBridgeModel request;
  request.event = QString::fromLatin1(event);
  request.C = request.event;
  request.paramsString = QString::fromStdString(args.dump());
  // This is 2^32 + 5, too large for 32 bits. An id narrowed on its way into a script would come
  // out as 5, and the insertNativeMap expectation, which looks for all ten digits, would fail.
  request.callbackId = 4294967301;
  request.pageModel.id = view;
  request.callbacks = Recorder(record);
  return request;
}

class MapHandlerTest : public ::testing::Test {
 protected:
  FakePageHost host_;
  // Takes the address of host_ and so must stay declared after it: members are built in order and
  // destroyed in reverse.
  MapLocationHandler handler_{&host_};
};

TEST_F(MapHandlerTest, MapPagesRunInTheTopPageOneAtATime) {
  host_.top = 7;
  auto first = std::make_shared<CallRecord>();
  auto second = std::make_shared<CallRecord>();
  // The name is not handed to the map page, the given latitude 1.5 is kept, and the missing
  // longitude is filled with the default 113.93041.
  handler_.OnLocationMessage(LocationRequest("chooseLocation", {{"name", "ignored"}, {"latitude", 1.5}}, first));
  handler_.OnLocationMessage(LocationRequest("openLocation", Json::object(), second));
  ASSERT_EQ(host_.runs.size(), 1u);  // the second waits
  EXPECT_EQ(host_.runs[0].first, 7);
  EXPECT_TRUE(host_.runs[0].second.trimmed().endsWith(
      R"(})({"event":"chooseLocation","latitude":1.5,"longitude":113.93041,"openType":"choose"}, "velapp://local/scripts/map/map.html");)"))
      << host_.runs[0].second.right(200).toStdString();
  // The signal is handled inside the emit: it answers the first request and starts the waiting
  // one, which is why both can be checked straight away without running the event loop.
  emit host_.OnShowMapFinish(QStringLiteral(R"({"name":"A","latitude":1.5})"));
  EXPECT_EQ(first->code, 0);
  EXPECT_EQ(first->data, (Json{{"name", "A"}, {"latitude", 1.5}}));
  ASSERT_EQ(host_.runs.size(), 2u);
  EXPECT_TRUE(host_.runs[1].second.contains(R"({"event":"openLocation","latitude":22.53332,"longitude":113.93041,"openType":"open"})"));
  // An errMsg of exactly "cancel" turns the answer into code 1, while the object itself is still
  // passed on unchanged.
  emit host_.OnShowMapFinish(QStringLiteral(R"({"errMsg":"cancel"})"));
  EXPECT_EQ(second->code, 1);
  EXPECT_EQ(second->data, (Json{{"errMsg", "cancel"}}));
  // A stray answer with nothing waiting is ignored; "cancellation" is no cancel.
  emit host_.OnShowMapFinish(QStringLiteral("{}"));
  auto third = std::make_shared<CallRecord>();
  handler_.OnLocationMessage(LocationRequest("choosePoi", Json::object(), third));
  // The word appears only as part of another field's text, so code 0 shows that the cancel check
  // does not search the raw answer for it.
  emit host_.OnShowMapFinish(QStringLiteral(R"({"note":"cancellation"})"));
  EXPECT_EQ(third->code, 0);
}

TEST_F(MapHandlerTest, WithoutAPageOrAnAnswerTheRequestStillEnds) {
  auto nowhere = std::make_shared<CallRecord>();
  // With top still 0 there is no page to run in. The request is answered at once and must not stay
  // in the queue, or the requests below would never get their turn.
  handler_.OnLocationMessage(LocationRequest("chooseLocation", Json::object(), nowhere));
  EXPECT_EQ(nowhere->data, (Json{{"errMsg", "no page"}}));
  host_.top = 3;
  // Short limits let both timeouts happen well inside the time WaitForAnswer allows. No finish
  // signal is emitted from here on, so a timeout is the only way these requests can end.
  handler_.SetWaitLimits(50, 50);
  auto unanswered = std::make_shared<CallRecord>();
  auto next = std::make_shared<CallRecord>();
  handler_.OnLocationMessage(LocationRequest("choosePoi", Json::object(), unanswered));
  handler_.OnLocationMessage(LocationRequest("insertNativeMap", {{"mapId", "m"}}, next));
  ASSERT_TRUE(WaitForAnswer(unanswered));
  EXPECT_EQ(unanswered->data, (Json{{"errMsg", "timeout"}}));
  ASSERT_TRUE(WaitForAnswer(next));
  EXPECT_EQ(next->data, (Json{{"errMsg", "timeout"}}));
}

TEST_F(MapHandlerTest, MapComponents) {
  host_.top = 5;
  // View 9 is the page that sends the requests and 5 is the one on top. Keeping them different
  // shows which of the two each script is run in.
  host_.views = {5, 9};
  auto inserted = std::make_shared<CallRecord>();
  // The value of q has quotes and brackets that would end a quoted script string. It has to arrive
  // as a JSON literal inside the call, where it stays plain text.
  handler_.OnLocationMessage(LocationRequest("insertNativeMap", {{"mapId", "m1"}, {"q", "'); alert(1); ('"}}, inserted, 9));
  ASSERT_EQ(host_.runs.size(), 1u);
  // Inserting a map runs in the top page, 5, although the request names view 9. Updating and
  // removing below run in the request's own view.
  EXPECT_EQ(host_.runs[0].first, 5);
  EXPECT_TRUE(host_.runs[0].second.trimmed().endsWith(
      R"(})("velapp://local/scripts/map", {"mapId":"m1","q":"'); alert(1); ('"}, 4294967301);)"))
      << host_.runs[0].second.right(120).toStdString();
  // This signal carries no data, so the waiting insert can only be matched by being the one in
  // progress.
  emit host_.OnInsertNativeMapFinish();
  EXPECT_EQ(inserted->code, 0);

  auto updated = std::make_shared<CallRecord>();
  handler_.OnLocationMessage(LocationRequest("updateNativeMap", {{"cid", "m1"}, {"latitude", 3}}, updated, 9));
  ASSERT_EQ(host_.runs.size(), 2u);
  EXPECT_EQ(host_.runs[1].first, 9);
  EXPECT_EQ(host_.runs[1].second, MapLocationHandler::UpdateScript({{"cid", "m1"}, {"latitude", 3}}));
  EXPECT_TRUE(host_.runs[1].second.contains("const payload = {\"cid\":\"m1\",\"latitude\":3};"));
  EXPECT_TRUE(host_.runs[1].second.contains("mapBridge && mapBridge.emit('update', payload);"));
  // An update is sent to the map and its callback is left alone, unlike a removal, which is
  // answered with code 0 as soon as its script has been run.
  EXPECT_EQ(updated->answers, 0);
  auto removed = std::make_shared<CallRecord>();
  handler_.OnLocationMessage(LocationRequest("removeNativeMap", {{"mapId", "m1"}}, removed, 9));
  EXPECT_TRUE(host_.runs.back().second.contains("mapBridge && mapBridge.emit('destroy');"));
  EXPECT_EQ(removed->code, 0);
  // A page the manager no longer holds runs nothing and answers nothing.
  auto gone = std::make_shared<CallRecord>();
  // View 4 is not in views, so the script count stays at the three from insert, update and remove.
  handler_.OnLocationMessage(LocationRequest("removeNativeMap", {{"mapId", "m1"}}, gone, 4));
  EXPECT_EQ(host_.runs.size(), 3u);
  EXPECT_EQ(gone->answers, 0);
}

// A PNG as a data URL of the given type.
QString DataUrl(const char* type) {
  // The bytes are PNG whatever type is asked for, so a test can pair a valid picture with an odd
  // type name and have only the name be at fault.
  QImage image(4, 4, QImage::Format_RGB32);
  image.fill(Qt::yellow);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return QStringLiteral("data:image/%1;base64,").arg(QLatin1String(type)) + QString::fromLatin1(bytes.toBase64());
}

class MediaHandlerTest : public ::testing::Test {
 protected:
  VelTorBridgeModel Choice(const char* api, const Json& params, const std::shared_ptr<CallRecord>& record) {
    VelTorBridgeModel request;
    request.C = QString::fromLatin1(api);
    request.paramsString = QString::fromStdString(params.dump());
    request.callbacks = Recorder(record);
    return request;
  }
  // The description the media chooser reports for the script it was given (the choice).
  Json ChoiceInScript(const QString& script) {
    // Cuts out the argument of the script's closing call. In })({"a":1}); the marker is at 0, so
    // the text starts at 3 and ends at 10, where the last ); begins, leaving {"a":1}. Text that
    // does not parse gives a discarded value instead of an exception.
    const int start = script.lastIndexOf(QStringLiteral("})(")) + 3;
    const int end = script.lastIndexOf(QStringLiteral(");"));
    return Json::parse(script.mid(start, end - start).toStdString(), nullptr, false);
  }

  AppletRoot root_;
  FakePageHost host_;
  MediaChoiceHandler handler_{&host_};
  Installed<FileDialogs, FakeDialogs> dialogs_;
  QTemporaryDir outside_;
};

TEST_F(MediaHandlerTest, ChooseMediaWritesThumbnailsBesideTheCopies) {
  host_.top = 2;
  const QString clip = outside_.path() + "/clip.webm";
  ASSERT_TRUE(QFile::copy(QStringLiteral(VELTOR_SOURCE_DIR "/tools/fixtures/media/sample.webm"), clip));
  QImage picture(2, 2, QImage::Format_RGB32);
  picture.fill(Qt::red);
  ASSERT_TRUE(picture.save(outside_.path() + "/pic.png"));
  // The outer list has one entry for each dialog and the inner one holds the files picked in it:
  // one dialog, two files.
  dialogs_->open_answers = {{clip, outside_.path() + "/pic.png"}};
  auto record = std::make_shared<CallRecord>();
  auto waiting = std::make_shared<CallRecord>();
  handler_.ChooseMedia(Choice("chooseMedia", {{"count", 5}}, record));
  handler_.ChooseMedia(Choice("chooseVideo", Json::object(), waiting));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !host_.runs.empty(); }, kWaitMs));
  EXPECT_EQ(dialogs_->asked.size(), 1u);  // the second choice waits
  Json info = ChoiceInScript(host_.runs[0].second);
  ASSERT_EQ(info["tempFiles"].size(), 2u) << host_.runs[0].second.right(300).toStdString();
  // From here the test acts as the page: it returns the description it was given, with a thumbnail
  // and a duration added to the video only.
  info["tempFiles"][0]["thumb"] = DataUrl("png").toStdString();
  info["tempFiles"][0]["duration"] = 2.5;
  // Read before the answer is sent, because the shaped result drops this field from an element
  // whose thumbnail was written.
  const std::string real = info["tempFiles"][0]["realFilePath"];
  emit host_.OnVideoInfoFinish(QString::fromStdString(info.dump()));
  ASSERT_EQ(record->code, 0) << record->data.dump();
  const Json& video = record->data["tempFiles"][0];
  // The suffix is added to the complete file name, so the thumbnail sits in the same folder as the
  // copy. The caller gets its virtual path, never the local one.
  EXPECT_EQ(video["thumbTempFilePath"],
            veltor::util::PathUtil::LocalToVirtual(QString::fromStdString(real) + ".thumb.png").toStdString());
  EXPECT_FALSE(video.contains("thumb"));
  EXPECT_FALSE(video.contains("realFilePath"));
  EXPECT_FALSE(QImage(QString::fromStdString(real) + ".thumb.png").isNull());
  EXPECT_TRUE(record->data["tempFiles"][1].contains("realFilePath"));  // no thumbnail: unchanged

  // Now the waiting choice: the video dialog, whatever the arguments.
  ASSERT_TRUE(QTest::qWaitFor([&] { return host_.runs.size() == 2; }, kWaitMs));
  EXPECT_TRUE(dialogs_->asked.back().filter.startsWith("Video Files"));
  // chooseVideo answers with the fields of the first file instead of a list. The width 160.7 is
  // cut to 160, the height "120" is read as a number, and the missing size becomes 0.
  emit host_.OnVideoInfoFinish(R"({"tempFiles":[{"tempFilePath":"velfile://tmp/v.webm","duration":1.5,"width":160.7,"height":"120"}]})");
  EXPECT_EQ(waiting->data, (Json{{"tempFilePath", "velfile://tmp/v.webm"}, {"duration", 1.5}, {"size", 0}, {"height", 120}, {"width", 160}}));
}

TEST_F(MediaHandlerTest, ThumbnailsNeverLeaveTheTmpFolder) {
  const std::string outside = (outside_.path() + "/victim").toStdString();
  // Three elements that must each be refused for a different reason: a file outside the applet's
  // tmp folder, an image type that would put path parts into ok.thumb.p/../ng, and a body that is
  // not base64.
  Json info = {{"type", "video"},
               {"tempFiles", {{{"realFilePath", outside}, {"thumb", DataUrl("png").toStdString()}},
                              {{"realFilePath", root_.Local("tmp/ok").toStdString()}, {"thumb", DataUrl("p/../ng").toStdString()}},
                              {{"realFilePath", root_.Local("tmp/bad").toStdString()}, {"thumb", "data:image/png;base64,!!"}}}}};
  // Called directly, without a page or a queue, so nothing but the shaping of the answer could
  // have written a file.
  const auto result = MediaChoiceHandler::ShapeAnswer("chooseMedia", true, QString::fromStdString(info.dump()));
  EXPECT_EQ(result.data, info);  // every element as it came
  EXPECT_TRUE(QDir(outside_.path()).isEmpty());
  EXPECT_TRUE(QDir(root_.Local("tmp")).isEmpty());
}

TEST_F(MediaHandlerTest, CancelNoPageAndASilentPage) {
  host_.top = 2;
  auto cancelled = std::make_shared<CallRecord>();
  handler_.ChooseMedia(Choice("chooseMedia", Json::object(), cancelled));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !host_.runs.empty(); }, kWaitMs));
  // The same cancel is reported in two ways: chooseMedia fails with code 1 and the message, while
  // chooseVideo below succeeds with an empty object.
  emit host_.OnVideoInfoFinish(R"({"errMsg":"cancel"})");
  EXPECT_EQ(cancelled->code, 1);
  EXPECT_EQ(cancelled->data, (Json{{"errMsg", "cancel"}}));
  auto video = std::make_shared<CallRecord>();
  handler_.ChooseMedia(Choice("chooseVideo", Json::object(), video));
  // The recorded scripts are not cleared between choices, so the second one shows up as a count of
  // 2. It can only start if the cancel before it has released the queue.
  ASSERT_TRUE(QTest::qWaitFor([&] { return host_.runs.size() == 2; }, kWaitMs));
  emit host_.OnVideoInfoFinish(R"({"errMsg":"cancel"})");
  EXPECT_EQ(video->code, 0);
  EXPECT_EQ(video->data, Json::object());

  // No page to describe the files in, or a page that never answers: the picker's result.
  host_.top = 0;
  auto no_page = std::make_shared<CallRecord>();
  handler_.ChooseMedia(Choice("chooseMedia", Json::object(), no_page));
  ASSERT_TRUE(WaitForAnswer(no_page));
  // No dialog answer was prepared in this test, so the picker's own result is a cancel, and that
  // is what comes back when no page can add to it.
  EXPECT_EQ(no_page->data, (Json{{"errMsg", "cancel"}}));
  host_.top = 2;
  // Shortens the wait for the page's description, since no signal is emitted for the last choice
  // and only this limit can end it.
  handler_.SetVideoInfoWaitMs(50);
  auto silent = std::make_shared<CallRecord>();
  handler_.ChooseMedia(Choice("chooseMedia", Json::object(), silent));
  ASSERT_TRUE(WaitForAnswer(silent));
  EXPECT_EQ(silent->data, (Json{{"errMsg", "cancel"}}));
}

}  // namespace
}  // namespace device_test
