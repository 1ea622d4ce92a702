// The modules of the file, image, media, audio, recorder, location, clipboard and web-page
// APIs as the registry calls them: answer roads, relays and their own handlers.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include "apis/api_manager.h"
#include "apis/api_seams.h"
#include "apis/audio_module.h"
#include "apis/clipboard_module.h"
#include "apis/file_module.h"
#include "apis/image_module.h"
#include "apis/jssdk_module.h"
#include "apis/location_module.h"
#include "apis/media_module.h"
#include "apis/network_requests.h"
#include "apis/record_module.h"
#include "apis/storage_module.h"
#include "app/invoke_on_main_thread.h"
#include "app/veltor_service.h"
#include "device_test_bed.h"
#include "webview/policy_dialogs.h"

namespace device_test {
namespace {

namespace service = veltor::service;

// Records what reaches the page manager's view slot.
class FakePageManager : public QObject {
  Q_OBJECT

 public:
  // Copies in order of arrival, so a test can check both how many messages came and what each one
  // held.
  std::vector<VelTorBridgeModel> records;
  // Registers itself as the page manager for as long as it lives, so messages addressed there end
  // up in records.
  FakePageManager() { veltor::util::MessageTargets::Instance().Set(veltor::util::MessageTargets::kPageManager, this); }
  // Clears the entry again; otherwise the shared table would keep pointing at a destroyed object.
  ~FakePageManager() override {
    veltor::util::MessageTargets::Instance().Set(veltor::util::MessageTargets::kPageManager, nullptr);
  }

 public slots:
  // Being a slot in a class with Q_OBJECT defined in a .cpp, it depends on the modules_test.moc
  // include at the end of this source.
  void OnViewMessage(const VelTorBridgeModel& record) { records.push_back(record); }
};

// One call of a module: what its callbacks and its synchronous slot received.
struct Outcome {
  // Shared with the callbacks, so an answer that arrives after the call has returned still has a
  // place to go.
  std::shared_ptr<CallRecord> record = std::make_shared<CallRecord>();
  // The starting text can't be mistaken for an answer; a test can tell a slot that was never
  // written from one set to null.
  Json sync = "<untouched>";
};

// Builds a new module for each call and destroys it on return, so no state carries over inside a
// module, and late answers must manage without it. With sync_road false the module gets no slot
// for a synchronous answer.
template <typename Module>
Outcome Call(const char* api, const Json& params, bool sync_road = false) {
  Module module(std::make_shared<veltor::domain::PageModel>());
  Outcome outcome;
  VelTorBridgeModel request;
  request.C = QString::fromLatin1(api);
  // Parameters cross into the module as JSON text, so an invalid value would have to be valid JSON
  // to get this far.
  request.paramsString = QString::fromStdString(params.dump());
  request.callbacks = Recorder(outcome.record);
  module.Invoke(request, sync_road ? &outcome.sync : nullptr);
  return outcome;
}

// Puts the two fakes in place around every test: messages to the service page are found in
// service_page_, those to the page manager in page_manager_. The modules themselves are made by
// Call.
class Modules : public ::testing::Test {
 protected:
  AppletRoot root_;
  FakeServicePage service_page_;
  FakePageManager page_manager_;
};

TEST_F(Modules, FileModuleAnswerRoads) {
  // On the synchronous road the answer goes to the slot alone and the callbacks stay silent. The
  // "w" flag also creates the file that the next open relies on.
  const Outcome sync = Call<service::FileModule>("openSync", {{"filePath", "velfile://usr/f.txt"}, {"flag", "w"}}, true);
  EXPECT_EQ(sync.record->answers, 0);
  ASSERT_TRUE(sync.sync.contains("data")) << sync.sync.dump();
  const Outcome async = Call<service::FileModule>("open", {{"filePath", "velfile://usr/f.txt"}});
  EXPECT_EQ(async.record->code, 0);
  // Both roads draw from the same run of descriptor numbers, so the second open gets the next one.
  EXPECT_EQ(async.record->data["fd"], sync.sync["data"].get<int>() + 1);
  // A synchronous failure also goes to the slot, as an errMsg with the "name:fail" prefix; the
  // asynchronous one below has the bare text.
  const Outcome failed_sync = Call<service::FileModule>("mkdirSync", {{"dirPath", "velfile://tmp/x"}}, true);
  EXPECT_EQ(failed_sync.sync, (Json{{"errMsg", "mkdirSync:fail permission denied, mkdirSync velfile://tmp/x"}}));
  const Outcome failed = Call<service::FileModule>("mkdir", {{"dirPath", "velfile://tmp/x"}});
  EXPECT_EQ(failed.record->data, (Json{{"errMsg", "permission denied, mkdir velfile://tmp/x"}}));
  // A "Sync" name on the asynchronous road has nowhere to answer.
  EXPECT_EQ(Call<service::FileModule>("statSync", {{"path", "velfile://usr/"}}).record->answers, 0);
  // The exact number of API names; adding or removing one in the module means changing it here.
  EXPECT_EQ(service::FileModule(nullptr).GetApis().size(), 49);
}

TEST_F(Modules, SavedFilesDocumentsAndBase64) {
  root_.Write(root_.Local("store/s.txt"), "saved");
  // A folder in the store must not show up in the list, which is why exactly one entry is
  // expected.
  QDir().mkpath(root_.Local("store/folder"));
  const Json list = Call<service::FileModule>("getSavedFileList", Json::object()).record->data["fileList"];
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["filePath"], "velfile://store/s.txt");
  EXPECT_EQ(list[0]["size"], 5);
  EXPECT_GT(list[0]["createTime"].get<int64_t>(), 1600000000);

  root_.Write(root_.Local("usr/u.txt"), "usr");
  const Json info = Call<service::FileModule>("getSavedFileInfo", {{"filePath", "velfile://usr/u.txt"}}).record->data;
  EXPECT_EQ(info["size"], 3);
  // This API gives milliseconds while the list above gives seconds, hence the factor of 1000. The
  // cast comes first because the product, 1.6 million million, does not fit into 32 bits.
  EXPECT_GT(info["createTime"].get<int64_t>(), int64_t(1600000000) * 1000);
  EXPECT_EQ(Call<service::FileModule>("getSavedFileInfo", {{"filePath", "velfile://usr/none"}}).record->data,
            (Json{{"errMsg", "文件不存在"}}));
  // A path outside the applet's folders is refused by permission and not looked up.
  EXPECT_EQ(Call<service::FileModule>("getSavedFileInfo", {{"filePath", "/etc/hostname"}}).record->data,
            (Json{{"errMsg", "permission denied, open /etc/hostname"}}));

  EXPECT_EQ(Call<service::FileModule>("removeSavedFile", {{"filePath", "http://usr/u.txt"}}).record->data,
            (Json{{"errMsg", "file not exist"}}));
  // The path starts in tmp and climbs over to a saved file that does exist; it must be refused,
  // and the next check makes sure the file is still there.
  EXPECT_EQ(Call<service::FileModule>("removeSavedFile", {{"filePath", "velfile://tmp/../store/s.txt"}}).record->code, 1);
  EXPECT_TRUE(QFileInfo::exists(root_.Local("store/s.txt")));
  EXPECT_EQ(Call<service::FileModule>("removeSavedFile", {{"filePath", "velfile://store/s.txt"}}).record->code, 0);
  EXPECT_FALSE(QFileInfo::exists(root_.Local("store/s.txt")));

  root_.Write(root_.Local("usr/empty"), "");
  EXPECT_EQ(Call<service::FileModule>("fileToBase64", {{"url", "velfile://usr/u.txt"}}).record->data, (Json{{"data", "dXNy"}}));
  // An empty file is a failure here, not an empty data string.
  EXPECT_EQ(Call<service::FileModule>("fileToBase64", {{"url", "velfile://usr/empty"}}).record->data, (Json{{"errMsg", "fail"}}));
  EXPECT_EQ(Call<service::FileModule>("fileToBase64", {{"url", "/etc/hostname"}}).record->data,
            (Json{{"errMsg", "url is empty or invalid"}}));

  // Stands in for the desktop, so opening a document only adds its path to a list.
  Installed<service::DesktopLauncher, FakeLauncher> launcher;
  // The user agrees to every opening here.
  veltor::webview::PolicyDialogs::SetConsent([](const QUrl&, const QString&) { return true; });
  // The question comes on a later turn of the event loop, and the answer after it.
  const Outcome opened = Call<service::FileModule>("openDocument", {{"filePath", "velfile://usr/u.txt"}});
  ASSERT_TRUE(WaitForAnswer(opened.record));
  EXPECT_EQ(opened.record->code, 0);
  // With no path the message ends right after "open ", trailing space included.
  EXPECT_EQ(Call<service::FileModule>("openDocument", Json::object()).record->data, (Json{{"errMsg", "permission denied, open "}}));
  EXPECT_EQ(Call<service::FileModule>("openDocument", {{"filePath", "/etc/hostname"}}).record->data, (Json{{"errMsg", "file not exists"}}));
  // Exactly one path: the refused calls never got as far as the launcher.
  EXPECT_EQ(launcher->opened, QStringList{root_.Local("usr/u.txt")});
  // The consent function is set on the class and would outlast this test, so it is taken out
  // again.
  veltor::webview::PolicyDialogs::SetConsent(nullptr);
}

TEST_F(Modules, SaveFileToDiskReplacesWhatTheUserConfirmedAndFailsWhenCancelled) {
  Installed<service::FileDialogs, FakeDialogs> dialogs;
  root_.Write(root_.Local("usr/doc.txt"), "doc");
  QTemporaryDir target_dir;
  const QString target = target_dir.path() + "/doc.txt";
  root_.Write(target, "older");
  // One answer per dialog, in order: a file to replace, a cancel, and a folder.
  dialogs->save_answers = {target, QString(), target_dir.path()};
  const Outcome saved = Call<service::FileModule>("saveFileToDisk", {{"filePath", "velfile://usr/doc.txt"}});
  ASSERT_TRUE(WaitForAnswer(saved.record));
  EXPECT_EQ(saved.record->code, 0);
  EXPECT_EQ(root_.Read(target), "doc");
  // The dialog starts at the source's full local path; saving to the album starts in the download
  // folder instead.
  EXPECT_EQ(dialogs->asked[0].start, root_.Local("usr/doc.txt"));
  // Nothing saved is no success.
  const Outcome cancelled = Call<service::FileModule>("saveFileToDisk", {{"filePath", "velfile://usr/doc.txt"}});
  ASSERT_TRUE(WaitForAnswer(cancelled.record));
  EXPECT_EQ(cancelled.record->code, 1);
  EXPECT_EQ(cancelled.record->data, (Json{{"errMsg", "cancel"}}));
  // A folder chosen as the target cannot take the copy.
  const Outcome onto_folder = Call<service::FileModule>("saveFileToDisk", {{"filePath", "velfile://usr/doc.txt"}});
  ASSERT_TRUE(WaitForAnswer(onto_folder.record));
  EXPECT_EQ(onto_folder.record->data, (Json{{"errMsg", "copy failed"}}));
  // A missing source fails within the call, before any dialog, so there is no waiting.
  EXPECT_EQ(Call<service::FileModule>("saveFileToDisk", {{"filePath", "velfile://usr/none"}}).record->data,
            (Json{{"errMsg", "文件不存在"}}));
}

TEST_F(Modules, ImageMediaAudioAndRecorderModules) {
  // No answers are prepared, so the file choice below ends as a cancel.
  Installed<service::FileDialogs, FakeDialogs> dialogs;
  const Outcome chosen = Call<service::ImageModule>("chooseMessageFile", Json::object());
  EXPECT_EQ(chosen.record->answers, 0);  // never inside the call
  ASSERT_TRUE(WaitForAnswer(chosen.record));
  EXPECT_EQ(chosen.record->data, (Json{{"errMsg", "cancel"}}));
  EXPECT_EQ(dialogs->asked.back().filter, "All Files (*)");
  // The scope name ties the API to the user's permission; a changed key would leave the API
  // without this scope.
  EXPECT_EQ(service::ImageModule(nullptr).GetScopes().value("saveImageToPhotosAlbum"), "scope.writePhotosAlbum");

  // The module does not choose anything itself: it passes the call on to the page manager, marked
  // for the app window.
  Call<service::MediaModule>("chooseVideo", {{"count", 2}});
  ASSERT_EQ(page_manager_.records.size(), 1u);
  EXPECT_EQ(page_manager_.records[0].extraCommand, "__postmessage_to_appwindow__");
  EXPECT_EQ(page_manager_.records[0].C, "chooseVideo");
  // Nothing is compressed: the source path comes back as the result, with the size as the text
  // "0".
  EXPECT_EQ(Call<service::MediaModule>("compressVideo", {{"src", "velfile://tmp/v.webm"}}).record->data,
            (Json{{"tempFilePath", "velfile://tmp/v.webm"}, {"size", "0"}}));
  EXPECT_EQ(Call<service::MediaModule>("compressVideo", Json::object()).record->data, (Json{{"tempFilePath", ""}, {"size", "0"}}));

  const Outcome sources = Call<service::AudioModule>("getAvailableAudioSources", Json::object());
  // Answers on a later turn, so it must still be silent here.
  EXPECT_EQ(sources.record->answers, 0);
  ASSERT_TRUE(WaitForAnswer(sources.record));
  EXPECT_EQ(sources.record->data, (Json{{"audioSources", {"auto"}}}));
  const Outcome unknown = Call<service::AudioModule>("backgroundAudioManager", {{"cname", "stop"}});
  ASSERT_TRUE(WaitForAnswer(unknown.record));
  // This command is answered with success although nothing was played before.
  EXPECT_EQ(unknown.record->code, 0);

  // An answer that never comes can't be waited for, so the test needs another way to know that the
  // work is over.
  const Outcome recorder = Call<service::RecordModule>("recorderManager", {{"method", "cancel"}});
  // Main-thread tasks run in order: once a later one ran, the recorder's had its turn.
  bool later_ran = false;
  // Queued after the recorder's task and therefore run after it; once the flag is set, silence
  // means that no answer was given.
  veltor::util::InvokeOnMainThread([&later_ran] { later_ran = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return later_ran; }, kWaitMs));
  EXPECT_EQ(recorder.record->answers, 0);
  EXPECT_TRUE(service_page_.events.empty());
  EXPECT_EQ(service::RecordModule(nullptr).GetScopes().value("recorderManager"), "scope.record");
}

TEST_F(Modules, LocationModuleRelaysAndFixedAnswers) {
  const Json position = Call<service::LocationModule>("getLocation", {{"type", "gcj02"}}).record->data;
  // The whole object is compared, so an added or missing field fails as well.
  EXPECT_EQ(position, (Json{{"latitude", 22.53332}, {"longitude", 113.93041}, {"accuracy", 65},
                            {"horizontalAccuracy", 65}, {"verticalAccuracy", 65}, {"speed", -1}}));
  // The call is answered at once and also relayed, which makes it the first of the two messages
  // counted below.
  const Outcome open = Call<service::LocationModule>("openLocation", {{"name", "x"}});
  EXPECT_EQ(open.record->code, 0);
  Call<service::LocationModule>("chooseLocation", Json::object());
  ASSERT_EQ(service_page_.messages.size(), 2u);
  EXPECT_EQ(service_page_.messages[1].extraCommand, "__location_message__");
  EXPECT_EQ(service_page_.messages[1].event, "chooseLocation");
  // On the synchronous road the conversion fails with an errMsg; its sibling on the asynchronous
  // road stays silent.
  const Outcome convert = Call<service::LocationModule>("convertCoordinateFromMap", Json::object(), true);
  EXPECT_EQ(convert.sync, (Json{{"errMsg", "convertCoordinateFromMap:fail"}}));
  EXPECT_EQ(Call<service::LocationModule>("convertCoordinateFromApplet", Json::object()).record->answers, 0);
  EXPECT_EQ(service::LocationModule(nullptr).GetScopes().size(), 3);
}

// Notes requests and downloads but never calls back. A call that was let through thus shows as one
// noted request and no answer, a refused one as the reverse.
class FakeNetwork : public service::NetworkRequests {
 public:
  std::vector<Json> requests;
  void Request(const Json& args, const QString&, Callbacks) override { requests.push_back(args); }
  void TaskAbort(const Json&) override {}
  void Download(const Json& args, const veltor::domain::Applet&, Callbacks) override { requests.push_back(args); }
  void Upload(const Json&, Callbacks) override {}
  veltor::util::ApiResult GetNetworkType(const Json&) override { return {}; }
};

TEST_F(Modules, WebPageModuleInnerApis) {
  using service::JssdkModule;
  // Web pages reach the inner APIs through a single outer one, so the inner name travels inside
  // the parameters next to its arguments.
  const auto inner = [](const char* name, Json params = Json::object()) {
    params["name"] = name;
    return Call<JssdkModule>("invokeMiniProgramAPI", params);
  };
  EXPECT_TRUE(JssdkModule(nullptr).IsWebModule());
  EXPECT_EQ(inner("getEnv").record->data, (Json{{"env", "miniprogram"}}));
  const Json info = inner("getAppletInfo").record->data;
  EXPECT_EQ(info["appId"], kAppId.toStdString());
  EXPECT_EQ(info["appThumbnail"], info["appAvatar"]);
  EXPECT_EQ(info["userId"], "");

  // Only pictures, told by their content: a web page gets none of the applet's other files.
  QImage picture(3, 2, QImage::Format_RGB32);
  picture.fill(Qt::red);
  QByteArray png;
  QBuffer png_buffer(&png);
  png_buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(picture.save(&png_buffer, "PNG"));
  root_.Write(root_.Local("usr/pic.png"), png);
  // The same PNG under another suffix has to be accepted, and the text named .png refused: the
  // content decides.
  root_.Write(root_.Local("usr/pic.bin"), png);
  root_.Write(root_.Local("usr/notes.txt"), "the applet's notes");
  root_.Write(root_.Local("usr/notes.png"), "the applet's notes");
  // Half a PNG still begins with a valid signature, so checking the first bytes would not be
  // enough to refuse it.
  root_.Write(root_.Local("usr/cut.png"), png.left(png.size() / 2));
  const Json found{{"data", png.toBase64().toStdString()}};
  const Json fail{{"errMsg", "fail"}};
  // The last row is a real picture given by its absolute path; it fails because of the path alone.
  const struct {
    std::string path;
    Json answer;
  } images[] = {
      {"velfile://usr/pic.png", found},
      {"velfile://usr/pic.bin", found},
      {"velfile://usr/notes.txt", fail},
      {"velfile://usr/notes.png", fail},
      {"velfile://usr/cut.png", fail},
      {root_.Local("usr/pic.png").toStdString(), fail},
  };
  for (const auto& image : images) {
    EXPECT_EQ(inner("getLocalImgData", {{"path", image.path}}).record->data, image.answer) << image.path;
  }
  EXPECT_EQ(inner("openDocument", {{"filePath", "/etc/hostname"}}).record->data, (Json{{"errMsg", "file not exists"}}));

  // Storage in the same namespace as the applet's own storage API.
  EXPECT_EQ(inner("setStorage", {{"key", "k"}, {"data", "v"}}).record->code, 0);
  // Written through the web page's API and read back through the applet's storage module, which
  // only works when both use the same namespace.
  EXPECT_EQ(Call<service::StorageModule>("getStorage", {{"key", "k"}}).record->data["data"], "v");

  // Only the content of "arg" is passed on, as the paramsString check shows; the inner name
  // becomes the event.
  inner("navigateTo", {{"arg", {{"url", "pages/b/b"}}}});
  ASSERT_EQ(service_page_.messages.size(), 1u);
  const VelTorBridgeModel& route = service_page_.messages[0];
  EXPECT_EQ(route.event, "navigateTo");
  EXPECT_EQ(route.extraCommand, "__router_message__");
  EXPECT_EQ(route.command, "postMessage");
  EXPECT_EQ(route.paramsString, R"({"url":"pages/b/b"})");
  inner("canNavigateBack");
  ASSERT_EQ(page_manager_.records.size(), 1u);
  EXPECT_EQ(page_manager_.records[0].event, "canNavigateBack");
  // Without an "arg" the relayed parameters are the JSON text null, not an empty object.
  EXPECT_EQ(page_manager_.records[0].paramsString, "null");
  // This one goes to the page manager too, but marked for the web view.
  inner("setNavigationBarTitle", {{"title", "t"}});
  EXPECT_EQ(page_manager_.records.back().extraCommand, "__postmessage_to_webview__");

  // Requests and downloads keep to the applet's lists, as the applet's own calls do.
  auto& applet = veltor::service::VelTorService::GetInstance().applet_;
  // The applet belongs to a singleton that outlives this test, so both lists are kept here and put
  // back at the end.
  const auto saved_whitelist = applet.domainWhitelist;
  const auto saved_blacklist = applet.domainBlacklist;
  // The entry names no port, yet port 8080 on the same host passes below.
  applet.domainWhitelist = {QStringLiteral("http://127.0.0.1")};
  // The star covers the rest of the port: 9222 matches "9*", 8080 does not.
  applet.domainBlacklist = {QStringLiteral("http://127.0.0.1:9*")};
  // The address passes both lists, so this failure can only come from the absent network service.
  EXPECT_EQ(inner("request", {{"arg", {{"url", "http://127.0.0.1/x"}}}}).record->data,
            (Json{{"errMsg", "network service unavailable"}}));
  FakeNetwork network;
  // Holds a bare pointer to a local, which must be cleared before the fake goes out of scope.
  service::ApiSeams::Get().network = &network;
  const struct {
    const char* name;
    Json params;
    const char* refusal;  // nullptr: handed on
  } network_calls[] = {
      {"request", {{"arg", {{"url", "http://127.0.0.1/x"}}}}, nullptr},
      {"downloadFile", {{"url", "http://127.0.0.1:8080/y"}}, nullptr},
      {"request", {{"arg", {{"url", "http://localhost:8080/json/list"}}}}, "url not in domain list"},
      {"request", {{"arg", {{"url", "http://127.0.0.1:9222/json/list"}}}}, "url in blacklist"},
      {"request", {{"arg", {{"url", 7}}}}, "url not in domain list"},
      {"downloadFile", {{"url", "http://user@localhost/y"}, {"filePath", "velfile://usr/y"}}, "url not in domain list"},
      {"downloadFile", {{"url", "file:///etc/hostname"}}, "url not in domain list"},
  };
  for (const auto& call : network_calls) {
    SCOPED_TRACE(call.params.dump());
    // Each row counts from zero, so a request noted earlier can't hide one that is missing.
    network.requests.clear();
    const Outcome outcome = inner(call.name, call.params);
    if (call.refusal == nullptr) {
      EXPECT_EQ(network.requests.size(), 1u);
      EXPECT_EQ(outcome.record->answers, 0);
    } else {
      // Checking the answer alone would not show whether the request had gone out as well.
      EXPECT_TRUE(network.requests.empty());
      EXPECT_EQ(outcome.record->data, (Json{{"errMsg", call.refusal}}));
    }
  }
  service::ApiSeams::Get().network = nullptr;
  applet.domainWhitelist = saved_whitelist;
  applet.domainBlacklist = saved_blacklist;
  // An unknown inner name is dropped without any answer, not even a failure.
  EXPECT_EQ(inner("unknownInner").record->answers, 0);
}

// Looks up names from different API groups in one manager; a module left out of the registry would
// leave its name without an owner here.
TEST_F(Modules, TheRegistryFindsEveryName) {
  service::ApiManager manager(std::make_shared<veltor::domain::PageModel>());
  for (const char* name : {"readFile", "saveFileToDisk", "chooseImage", "compressImage", "invokeMiniProgramAPI",
                           "getClipboardData", "getLocation", "updateNativeMap", "chooseMedia", "innerAudio", "recorderManager"}) {
    EXPECT_TRUE(manager.ModuleFor(QString::fromLatin1(name))) << name;
  }
}

}  // namespace
}  // namespace device_test

#include "modules_test.moc"
