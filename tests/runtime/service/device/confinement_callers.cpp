/*
 * Builds a table of API calls that each take a path, paired with the text each must answer when it
 * refuses that path. Every entry has a `call`, which runs the real service or module and boils its
 * answer down to one string, and a `refusal`, which gives the expected string for the same path,
 * so a test can compare the two. File, image, module and audio calls answer in different ways, and
 * a helper for each kind turns them into that common form. "<ok>" stands for any answer that was
 * not a refusal.
 */
#include "confinement_callers.h"

#include "apis/file_module.h"
#include "apis/jssdk_module.h"
#include "device_test_bed.h"
#include "service/audio_service.h"
#include "service/file_service.h"
#include "service/image_service.h"
#include "service/publish_service_event.h"

namespace device_test {
namespace {

using veltor::service::AudioService;
using veltor::service::FileService;
using veltor::service::ImageService;
using veltor::util::ApiResult;

// A failure without a message becomes "<no text>", so it matches neither a success nor an expected
// refusal.
std::string Text(const ApiResult& result) {
  return result.status == ApiResult::kSuccess ? "<ok>" : result.data.value("errMsg", std::string("<no text>"));
}

std::string With(const char* kind, const char* api, const QString& path) {
  return std::string(kind) + ", " + api + " " + path.toStdString();
}

// A file API operation whose path parameter is `key`, refused with "<kind>, <api> <path>".
ConfinementCaller FileCaller(const char* api, const char* key, const char* kind, Json extra,
                             ApiResult (FileService::*operation)(const QString&, const Json&)) {
  // The lambdas outlive this function and keep `api`, `key` and `kind` as bare pointers, so these
  // must be string literals or live as long as the caller does. `extra` is copied.
  ConfinementCaller caller;
  caller.name = api;
  caller.call = [api, key, extra, operation](const QString& path) {
    // Works on a copy, so the path of one call does not stay in the parameters of the next.
    Json params = extra;
    params[key] = path.toStdString();
    return Text((FileService::GetInstance().*operation)(QString::fromLatin1(api), params));
  };
  caller.refusal = [api, kind](const QString& path) { return With(kind, api, path); };
  return caller;
}

// For operations whose refusal does not mention the path: the expected text is the same whatever
// path is given.
ConfinementCaller Fixed(const char* name, std::function<std::string(const QString&)> call, std::string refusal) {
  ConfinementCaller caller;
  caller.name = name;
  caller.call = std::move(call);
  caller.refusal = [refusal](const QString&) { return refusal; };
  return caller;
}

// An image operation: what its callbacks received at once.
std::string ImageCall(void (ImageService::*operation)(const Json&, ImageService::Callbacks), Json params) {
  // The record is shared with the callbacks, so it stays valid if an operation answers after this
  // function has returned.
  auto record = std::make_shared<CallRecord>();
  (ImageService::GetInstance().*operation)(params, Recorder(record));
  // Only an answer given during the call counts. An operation still at work has not refused the
  // path at once and is reported as "<ok>".
  if (record->answers == 0) return "<ok>";
  return record->code == 0 ? "<ok>" : record->data.value("errMsg", std::string("<no text>"));
}

std::vector<ConfinementCaller> ImageCallers() {
  const std::string not_found = "file not found";
  std::vector<ConfinementCaller> callers = {
      Fixed("getImageInfo",
            [](const QString& path) { return ImageCall(&ImageService::GetImageInfo, Json{{"src", path.toStdString()}}); },
            not_found),
      Fixed("compressImage",
            [](const QString& path) { return ImageCall(&ImageService::CompressImage, Json{{"src", path.toStdString()}}); },
            not_found),
      Fixed("previewImage",
            [](const QString& path) { return ImageCall(&ImageService::PreviewImage, Json{{"urls", {path.toStdString()}}}); },
            not_found),
      Fixed("saveImageToPhotosAlbum",
            [](const QString& path) {
              return ImageCall(&ImageService::SaveImageToPhotosAlbum, Json{{"filePath", path.toStdString()}});
            },
            not_found),
  };
  // Picked by position, so this index has to follow if the list above is reordered.
  callers[2].web = true;  // previewImage
  return callers;
}

// A module's call: the text of its first answer, whether through the callbacks or the
// synchronous slot.
template <typename Module>
std::string ModuleCall(const char* api, Json params) {
  // A new module for each call, so no state passes from one path to the next.
  Module module(nullptr);
  auto record = std::make_shared<CallRecord>();
  VelTorBridgeModel request;
  request.C = QString::fromLatin1(api);
  request.paramsString = QString::fromStdString(params.dump());
  // The answer is read right after Invoke without running an event loop, so a refusal that came
  // later would show as "<ok>".
  request.callbacks = Recorder(record);
  module.Invoke(request, nullptr);
  if (record->answers == 0 || record->code == 0) return "<ok>";
  return record->data.value("errMsg", std::string("<no text>"));
}

std::vector<ConfinementCaller> ModuleCallers() {
  using veltor::service::FileModule;
  using veltor::service::JssdkModule;
  // `extra` is taken by value, so each call fills in its own copy. The two jssdk entries use it
  // for the "name" that selects the API behind the shared invokeMiniProgramAPI.
  const auto with = [](const char* key, const QString& path, Json extra = Json::object()) {
    extra[key] = path.toStdString();
    return extra;
  };
  std::vector<ConfinementCaller> callers = {
      Fixed("removeSavedFile",
            [with](const QString& path) { return ModuleCall<FileModule>("removeSavedFile", with("filePath", path)); },
            "file not exist"),
      Fixed("openDocument",
            [with](const QString& path) { return ModuleCall<FileModule>("openDocument", with("filePath", path)); },
            "file not exists"),
      Fixed("saveFileToDisk",
            [with](const QString& path) { return ModuleCall<FileModule>("saveFileToDisk", with("filePath", path)); },
            "文件不存在"),
      Fixed("jssdk openDocument",
            [with](const QString& path) {
              return ModuleCall<JssdkModule>("invokeMiniProgramAPI", with("filePath", path, Json{{"name", "openDocument"}}));
            },
            "file not exists"),
      Fixed("jssdk getLocalImgData",
            [with](const QString& path) {
              return ModuleCall<JssdkModule>("invokeMiniProgramAPI", with("path", path, Json{{"name", "getLocalImgData"}}));
            },
            "fail"),
  };
  // Made with an empty refusal that is replaced just below, because this text contains the path
  // and Fixed can only give a constant one.
  ConfinementCaller info = Fixed(
      "getSavedFileInfo",
      [with](const QString& path) { return ModuleCall<FileModule>("getSavedFileInfo", with("filePath", path)); },
      "");
  info.refusal = [](const QString& path) { return "permission denied, open " + path.toStdString(); };
  callers.push_back(info);
  ConfinementCaller base64 = Fixed(
      "fileToBase64", [with](const QString& path) { return ModuleCall<FileModule>("fileToBase64", with("url", path)); },
      "");
  base64.refusal = [](const QString& path) {
    return path.startsWith("velfile://") ? std::string("fail") : std::string("url is empty or invalid");
  };
  callers.push_back(base64);
  return callers;
}

// The audio players: a refused source is reported at once as an error event.
std::vector<ConfinementCaller> AudioCallers() {
  // Looks the page up through the registered message targets, the way events reach it. With no
  // page, another kind of page or no events the result is null, which both callers below report as
  // "<ok>".
  const auto last_event = [](const QString& name) {
    auto* page = qobject_cast<FakeServicePage*>(
        veltor::util::MessageTargets::Instance().Get(veltor::util::MessageTargets::kServicePage));
    const std::vector<Json> events = page == nullptr ? std::vector<Json>() : page->Of(name);
    return events.empty() ? Json() : events.back();
  };
  ConfinementCaller inner = Fixed("innerAudio",
      [last_event](const QString& path) {
        // A page of its own for each call, made before the service is used, so the last event can
        // only come from this path.
        FakeServicePage page;
        AudioService& audio = AudioService::GetInstance();
        VelTorBridgeModel request;
        request.paramsString = QString::fromStdString(Json{{"method", "create"}, {"innerAudioContextId", 77}}.dump());
        audio.InnerAudio(request);
        request.paramsString = QString::fromStdString(
            Json{{"method", "play"}, {"innerAudioContextId", 77},
                 {"data", {{"isPlayMethod", false}, {"src", path.toStdString()}}}}.dump());
        audio.InnerAudio(request);
        // Read before the destroy, so that nothing the destroy sends can take the place of the
        // answer to play. The destroy then frees id 77 for the next path.
        const Json event = last_event("onInnerAudio");
        request.paramsString = QString::fromStdString(Json{{"method", "destroy"}, {"innerAudioContextId", 77}}.dump());
        audio.InnerAudio(request);
        // Only an "onError" counts as a refusal. Its data is compared as dumped JSON, so code and
        // message both have to match.
        return event.is_object() && event["method"] == "onError" ? event["data"].dump() : std::string("<ok>");
      },
      Json{{"errCode", 10003}, {"errMsg", "invalid audio source"}}.dump());
  ConfinementCaller background = Fixed("backgroundAudioManager",
      [last_event](const QString& path) {
        FakeServicePage page;
        VelTorBridgeModel request;
        request.paramsString = QString::fromStdString(Json{{"cname", "play"}, {"data", {{"src", path.toStdString()}}}}.dump());
        AudioService::GetInstance().BackgroundAudioManager(request);
        const Json event = last_event("backgroundAudioEvent");
        // Here the whole event is compared: the background player's refusal is "onError" with no
        // data, so an added field would be a mismatch.
        return event.is_object() ? event.dump() : std::string("<ok>");
      },
      Json{{"method", "onError"}}.dump());
  inner.web = background.web = true;
  return {inner, background};
}

}  // namespace

// The list is built anew on each call, and nothing is run until a test invokes an entry's `call`.
// In copyFile the source is the path under test and the destination stays fixed inside usr.
std::vector<ConfinementCaller> ConfinementCallers() {
  const char* denied = "permission denied";
  std::vector<ConfinementCaller> callers = {
      FileCaller("writeFile", "filePath", denied, Json{{"data", "evil"}, {"encoding", "utf8"}}, &FileService::WriteFile),
      FileCaller("readFile", "filePath", denied, Json::object(), &FileService::ReadFile),
      FileCaller("copyFile", "srcPath", denied, Json{{"destPath", "velfile://usr/copy"}}, &FileService::CopyFile),
      FileCaller("saveFile", "tempFilePath", denied, Json::object(), &FileService::SaveFile),
      FileCaller("stat", "path", denied, Json::object(), &FileService::Stat),
      FileCaller("rmdir", "dirPath", denied, Json{{"recursive", true}}, &FileService::Rmdir),
      FileCaller("readZipEntry", "filePath", "no such file or directory", Json{{"entries", "all"}},
                 &FileService::ReadZipEntry),
  };
  // unzip names both paths: the target is the hostile one.
  ConfinementCaller unzip;
  unzip.name = "unzip";
  unzip.call = [](const QString& path) {
    return Text(FileService::GetInstance().Unzip(
        "unzip", Json{{"zipFilePath", "velfile://usr/ok.zip"}, {"targetPath", path.toStdString()}}));
  };
  unzip.refusal = [](const QString& path) { return With("permission denied", "unzip", "velfile://usr/ok.zip -> " + path); };
  callers.push_back(unzip);
  for (const ConfinementCaller& caller : ImageCallers()) callers.push_back(caller);
  for (const ConfinementCaller& caller : ModuleCallers()) callers.push_back(caller);
  for (const ConfinementCaller& caller : AudioCallers()) callers.push_back(caller);
  return callers;
}

}  // namespace device_test
