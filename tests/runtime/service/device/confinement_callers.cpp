#include "confinement_callers.h"

#include "device_test_bed.h"
#include "service/file_service.h"

namespace device_test {
namespace {

using veltor::service::FileService;
using veltor::util::ApiResult;

std::string Text(const ApiResult& result) {
  return result.status == ApiResult::kSuccess ? "<ok>" : result.data.value("errMsg", std::string("<no text>"));
}

std::string With(const char* kind, const char* api, const QString& path) {
  return std::string(kind) + ", " + api + " " + path.toStdString();
}

// A file API operation whose path parameter is `key`, refused with "<kind>, <api> <path>".
ConfinementCaller FileCaller(const char* api, const char* key, const char* kind, bool any_root, Json extra,
                             ApiResult (FileService::*operation)(const QString&, const Json&)) {
  ConfinementCaller caller;
  caller.name = api;
  caller.any_root = any_root;
  caller.call = [api, key, extra, operation](const QString& path) {
    Json params = extra;
    params[key] = path.toStdString();
    return Text((FileService::GetInstance().*operation)(QString::fromLatin1(api), params));
  };
  caller.refusal = [api, kind](const QString& path) { return With(kind, api, path); };
  return caller;
}

}  // namespace

std::vector<ConfinementCaller> ConfinementCallers() {
  const char* denied = "permission denied";
  std::vector<ConfinementCaller> callers = {
      FileCaller("writeFile", "filePath", denied, false, Json{{"data", "evil"}, {"encoding", "utf8"}}, &FileService::WriteFile),
      FileCaller("readFile", "filePath", denied, true, Json::object(), &FileService::ReadFile),
      FileCaller("copyFile", "srcPath", denied, false, Json{{"destPath", "velfile://usr/copy"}}, &FileService::CopyFile),
      FileCaller("saveFile", "tempFilePath", denied, false, Json::object(), &FileService::SaveFile),
      FileCaller("stat", "path", denied, false, Json::object(), &FileService::Stat),
      FileCaller("rmdir", "dirPath", denied, false, Json{{"recursive", true}}, &FileService::Rmdir),
      FileCaller("readZipEntry", "filePath", "no such file or directory", false, Json{{"entries", "all"}},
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
  return callers;
}

}  // namespace device_test
