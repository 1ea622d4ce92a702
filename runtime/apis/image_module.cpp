/*
 * Queues each image or media call for the main thread and there hands it to FileService or
 * ImageService by name. Invoke copies what the task needs, RunTask picks the service method, and
 * the outcome travels through the callbacks, so sync_result is never filled.
 */
#include "apis/image_module.h"

#include "app/invoke_on_main_thread.h"
#include "service/file_service.h"
#include "service/image_service.h"

namespace com::quandrel::veltor::service {

namespace {

void RunTask(const QString& name, const nlohmann::json& params, const std::shared_ptr<util::ApiCallbacks>& callbacks) {
  ImageService& images = ImageService::GetInstance();
  if (name == QLatin1String("chooseImage")) {
    // Both pickers share one FileService method; the first argument, "image" here and "any" for
    // chooseMessageFile, is what sets them apart.
    FileService::GetInstance().ChooseImage(QStringLiteral("image"), params, callbacks);
  } else if (name == QLatin1String("chooseMessageFile")) {
    FileService::GetInstance().ChooseImage(QStringLiteral("any"), params, callbacks);
  } else if (name == QLatin1String("saveImageToPhotosAlbum")) {
    images.SaveImageToPhotosAlbum(params, callbacks);
  } else if (name == QLatin1String("previewImage")) {
    images.PreviewImage(params, callbacks);
  } else if (name == QLatin1String("previewVideo")) {
    images.PreviewVideo(params, callbacks);
  } else if (name == QLatin1String("previewMedia")) {
    images.PreviewMedia(params, callbacks);
  } else if (name == QLatin1String("getImageInfo")) {
    images.GetImageInfo(params, callbacks);
  } else if (name == QLatin1String("compressImage")) {
    images.CompressImage(params, callbacks);
  }
}

}  // namespace

QStringList ImageModule::GetApis() const {
  return {QStringLiteral("chooseImage"),  QStringLiteral("previewImage"),  QStringLiteral("previewVideo"),
          QStringLiteral("saveImageToPhotosAlbum"), QStringLiteral("previewMedia"), QStringLiteral("getImageInfo"),
          QStringLiteral("compressImage"), QStringLiteral("chooseMessageFile")};
}

QHash<QString, QString> ImageModule::GetScopes() const {
  // The one call here tied to a permission scope; the others have no entry.
  return {{QStringLiteral("saveImageToPhotosAlbum"), QStringLiteral("scope.writePhotosAlbum")}};
}

void ImageModule::Invoke(domain::VelTorBridgeModel& request, nlohmann::json* /*sync_result*/) {
  // Name, parameters and callbacks are captured by value, since the request reference may be gone
  // when the task runs. The shared pointer keeps the callbacks alive until then.
  util::InvokeOnMainThread([name = request.C, params = Params(request), callbacks = request.callbacks] {
    RunTask(name, params, callbacks);
  });
}

}  // namespace com::quandrel::veltor::service
