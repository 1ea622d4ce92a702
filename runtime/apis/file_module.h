#pragma once

#include "apis/api_module.h"

namespace com::quandrel::veltor::service {

// The file APIs: the node-style file system with its "Sync" twins, archives, and the saved
// files, documents, Base64 reads and copies out to the desktop. Most calls go to FileService
// as they come; the module serves the saved-file list, info and removal, openDocument,
// fileToBase64 and saveFileToDisk itself, each on applet paths that pass the root test.
class FileModule : public ApiModule {
 public:
  using ApiModule::ApiModule;
  QStringList GetApis() const override;
  void Invoke(domain::VelTorBridgeModel& request, nlohmann::json* sync_result) override;

  static util::ApiResult RemoveSavedFile(const nlohmann::json& params);
  static util::ApiResult GetSavedFileList();
  static util::ApiResult GetSavedFileInfo(const nlohmann::json& params);
  // Has the desktop open the file once the user agreed (asked on a later turn of the event
  // loop), then answers; never for a web page inside a page.
  static void OpenDocument(const domain::VelTorBridgeModel& request, const nlohmann::json& params);
  static util::ApiResult FileToBase64(const nlohmann::json& params);

 private:
  // Shows the save dialog; answers after the user's choice.
  static void SaveFileToDisk(const domain::VelTorBridgeModel& request, const nlohmann::json& params);
};

}  // namespace com::quandrel::veltor::service
