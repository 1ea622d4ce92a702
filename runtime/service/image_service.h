#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <nlohmann/json.hpp>

#include "domain/api_callbacks.h"
#include "service/preview_windows.h"

namespace com::quandrel::veltor::service {

// The image APIs: saving an image through the save dialog (the desktop's stand-in for a photo
// album, proposing the downloads folder), previews of images, videos and media (through the
// host's "preview_media" when it registered it, else a preview window), image information and
// compression. Every failure answers {"errMsg": "file not found"}, a cancelled save
// {"errMsg": "cancel"}. One object per process; main thread.
class ImageService : public QObject {
  Q_OBJECT

 public:
  using Json = nlohmann::json;
  using Callbacks = std::shared_ptr<util::ApiCallbacks>;

  static ImageService& GetInstance();

  void SaveImageToPhotosAlbum(const Json& params, Callbacks callbacks);
  void PreviewImage(const Json& params, Callbacks callbacks);
  void PreviewVideo(const Json& params, Callbacks callbacks);
  void PreviewMedia(const Json& params, Callbacks callbacks);
  void GetImageInfo(const Json& params, Callbacks callbacks);
  void CompressImage(const Json& params, Callbacks callbacks);

  // Whether the path names something a preview or save may use: a web address ("http://",
  // "https://") as it is, or a "velfile://" path of an existing regular file inside the
  // user-data folder. With `report` a refusal answers "file not found".
  static bool CheckFile(const QString& path, const Callbacks& callbacks, bool report);
  // The orientation name of an image reader's transformation value; "" outside 0 to 7.
  static QString OrientationName(int transformation);

 signals:
  void OpenPreviewWindowDone();
  void OpenPreviewWindow(int kind, const QStringList& entries);

 public slots:
  void OnOpenPreviewWindowDone();

 private:
  ImageService() = default;

  void OpenPreview(PreviewKind kind, const QStringList& entries, const Callbacks& callbacks);
};

}  // namespace com::quandrel::veltor::service
