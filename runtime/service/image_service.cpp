/*
 * Checks, previews, saves, measures and recompresses images for the script API. Requests arrive as
 * JSON, and paths are mapped from virtual to local before a file is touched. The three preview
 * calls differ in how they gather their entries and then meet in OpenPreview, which picks the host
 * or a preview window. Answers go through AnswerOnce, mostly before the method returns; a save
 * answers from the handler it gives to the save dialog, and an opened preview sends no answer.
 */
#include "service/image_service.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QStandardPaths>
#include <QWidget>

#include "api/open_api_link.h"
#include "app/message_targets.h"
#include "app/path_util.h"
#include "app/virtual_path.h"
#include "domain/json_util.h"
#include "service/api_answer.h"
#include "service/confined_files.h"
#include "service/file_service.h"
#include "service/privacy_service.h"
#include "service/vel_tor_file.h"

namespace com::quandrel::veltor::service {

using util::ApiResult;

namespace {

constexpr char kPreviewMethod[] = "preview_media";

void FileNotFound(const ImageService::Callbacks& callbacks) {
  AnswerOnce(callbacks, util::JsonUtil::MakeErrMsg(QStringLiteral("file not found")));
}

bool IsWebAddress(const QString& path) {
  return path.startsWith(QLatin1String("http://")) || path.startsWith(QLatin1String("https://"));
}

// The string entries of a value that pass the file check: a text is itself, an array its
// elements, an object its member values.
QStringList CheckedEntries(const nlohmann::json& value) {
  QStringList entries;
  // Entries that are not text or fail the check are dropped without an answer. CheckFile gets null
  // callbacks here, which it leaves alone because report is false.
  const auto take = [&entries](const nlohmann::json& item) {
    if (!item.is_string()) return;
    const QString text = QString::fromStdString(item.get<std::string>());
    if (ImageService::CheckFile(text, nullptr, false)) entries << text;
  };
  if (value.is_array() || value.is_object()) {
    for (const auto& item : value) take(item);
  } else {
    take(value);
  }
  return entries;
}

}  // namespace

ImageService& ImageService::GetInstance() {
  static ImageService instance;
  return instance;
}

// For example, value 4 is Qt's quarter turn clockwise and gives "right", while EXIF numbers the
// same turn 6.
QString ImageService::OrientationName(int transformation) {
  // By what Qt's transformation values mean, which is not EXIF's order.
  static const char* const kNames[] = {"up",    "up-mirrored",    "down-mirrored", "down",
                                       "right", "right-mirrored", "left-mirrored", "left"};
  return transformation >= 0 && transformation < 8 ? QLatin1String(kNames[transformation]) : QString();
}

// A web address passes on its prefix alone and is not fetched. The callbacks are used only when a
// refusal is to be reported, so they may be null when report is false.
bool ImageService::CheckFile(const QString& path, const Callbacks& callbacks, bool report) {
  bool usable = IsWebAddress(path);
  if (!usable && path.startsWith(QLatin1String("velfile://"))) {
    const QString local = util::VirtualPath::ToLocal(path, util::VirtualPath::kReadable);
    usable = !local.isEmpty() && QFileInfo(local).isFile();
  }
  if (!usable && report) FileNotFound(callbacks);
  return usable;
}

void ImageService::SaveImageToPhotosAlbum(const Json& params, Callbacks callbacks) {
  // A filePath that is not text is handled as an empty path.
  const Json path_value = util::JsonUtil::GetValue(params, "filePath");
  const QString path = path_value.is_string() ? QString::fromStdString(path_value.get<std::string>()) : QString();
  // A web address names no file to copy.
  const QString source = util::VirtualPath::ToLocal(path, util::VirtualPath::kReadable);
  if (source.isEmpty() || !QFileInfo(source).isFile()) {
    FileNotFound(callbacks);
    return;
  }
  const QString proposed = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation) + QLatin1Char('/') +
                           QFileInfo(source).fileName();
  // Source and callbacks are captured by value, so they stay valid even if the handler runs after
  // this method has returned. An empty choice means the dialog was cancelled.
  FileService::GetInstance().SaveFileToDisk(proposed, [source, callbacks](const QString& chosen) {
    if (chosen.isEmpty()) {
      AnswerOnce(callbacks, ApiResult::Fail(Json{{"errMsg", "cancel"}}));
    } else if (!FileService::CopyReplacing(source, chosen)) {
      FileNotFound(callbacks);
    } else {
      AnswerOnce(callbacks, ApiResult::Success(nullptr));
    }
  });
}

// Unusable entries are left out and the rest is shown: of three urls with one missing file, two
// reach the preview. The call fails when none remains.
void ImageService::PreviewImage(const Json& params, Callbacks callbacks) {
  const Json urls = util::JsonUtil::GetValue(params, "urls");
  const QStringList entries = urls.is_array() ? CheckedEntries(urls) : QStringList();
  if (entries.isEmpty()) {
    FileNotFound(callbacks);
    return;
  }
  OpenPreview(kPreviewImages, entries, callbacks);
}

void ImageService::PreviewVideo(const Json& params, Callbacks callbacks) {
  // Unlike "urls" of PreviewImage, "url" may also be a single text or an object, whose member
  // values are then the entries.
  const QStringList entries = CheckedEntries(util::JsonUtil::GetValue(params, "url"));
  if (entries.isEmpty()) {
    FileNotFound(callbacks);
    return;
  }
  OpenPreview(kPreviewVideo, entries, callbacks);
}

void ImageService::PreviewMedia(const Json& params, Callbacks callbacks) {
  const Json sources = util::JsonUtil::GetValue(params, "sources");
  if (!sources.is_array()) {
    FileNotFound(callbacks);
    return;
  }
  // The whole array travels as a single entry holding its JSON text, the form a media preview
  // expects.
  OpenPreview(kPreviewMedia, QStringList{util::JsonUtil::Dump(sources)}, callbacks);
}

void ImageService::GetImageInfo(const Json& params, Callbacks callbacks) {
  VelTorFile file;
  if (!file.ResolvePath(util::JsonUtil::GetQString(params, "src"))) {
    FileNotFound(callbacks);
    return;
  }
  // The reader works on the device owned by file, so file must be declared first and outlive it.
  QImageReader reader(file.device());
  // The size is the stored one, not swapped for a quarter turn; the orientation reports that turn
  // separately. If the size cannot be told, width and height are -1 and the call still succeeds.
  const QSize size = reader.size();
  AnswerOnce(callbacks, ApiResult::Success(Json{{"width", size.isValid() ? size.width() : -1},
                                                {"height", size.isValid() ? size.height() : -1},
                                                {"type", QString::fromLatin1(reader.format()).toStdString()},
                                                {"orientation", OrientationName(reader.transformation()).toStdString()},
                                                {"path", file.path().toStdString()}}));
}

void ImageService::CompressImage(const Json& params, Callbacks callbacks) {
  const Json quality_value = util::JsonUtil::GetValue(params, "quality");
  // A fractional quality is cut, so 79.9 becomes 79; a missing or non-numeric one becomes 80.
  const int quality = quality_value.is_number() ? static_cast<int>(quality_value.get<double>()) : 80;
  VelTorFile file;
  if (!file.ResolvePath(util::JsonUtil::GetQString(params, "src"))) {
    FileNotFound(callbacks);
    return;
  }
  QImageReader reader(file.device());
  reader.setQuality(quality);
  // The format must be asked for before read(): once the image has been read, the reader may
  // report an empty format, and the output would have neither extension nor encoder.
  const QString format = QString::fromLatin1(reader.format());
  const QImage image = reader.read();
  const QString tmp = util::PathUtil::UserDataDir(QStringLiteral("tmp"));
  // The name comes from the hash of the source path, not of its content, so compressing the same
  // path and format again overwrites the earlier result.
  const QString digest = QCryptographicHash::hash(file.path().toUtf8(), QCryptographicHash::Md5).toHex();
  const QString output = tmp + QLatin1Char('/') + digest + QLatin1Char('.') + format;
  // Reading and writing are both reported: an answer without a file would mislead. The
  // file is written through the applet's folders without following links.
  QFile compressed;
  // The order matters: the output is opened last, so a failed decode neither creates a file nor
  // truncates an earlier result.
  if (image.isNull() || tmp.isEmpty() || format.isEmpty() ||
      !ConfinedFiles::Open(compressed, output, QIODevice::WriteOnly | QIODevice::Truncate)) {
    FileNotFound(callbacks);
    return;
  }
  if (!image.save(&compressed, format.toLatin1().constData(), quality)) {
    // A failed save may leave part of an image behind, so the file is closed and then removed.
    compressed.close();
    ConfinedFiles::Remove(output);
    FileNotFound(callbacks);
    return;
  }
  AnswerOnce(callbacks, ApiResult::Success(Json{{"tempFilePath", util::PathUtil::LocalToVirtual(output).toStdString()}}));
}

// A host that registered the preview method takes precedence over the windows.
void ImageService::OpenPreview(PreviewKind kind, const QStringList& entries, const Callbacks& callbacks) {
  const std::shared_ptr<api::OpenApiLink> link = PrivacyService::GetInstance().HostLink();
  if (link && link->IsProxyMethod(QLatin1String(kPreviewMethod))) {
    // The host receives the entries but not the kind. For a media preview, "urls" therefore holds
    // one element, the JSON text of the sources.
    Json urls = Json::array();
    for (const QString& entry : entries) urls.push_back(entry.toStdString());
    link->NotifyProxyMethod(QLatin1String(kPreviewMethod), Json{{"urls", urls}});
    return;
  }
  PreviewWindows* windows = PreviewWindows::Installed();
  if (windows == nullptr) {
    // No window can show it (the program is starting or ending): the call fails, as a preview
    // that is shown is the only one that sends no answer.
    AnswerOnce(callbacks, util::JsonUtil::MakeErrMsg(QStringLiteral("preview window not available")));
    return;
  }
  // Without a registered window, or with one that is not a widget, the cast yields null and Open
  // gets no parent window.
  QObject* window = util::MessageTargets::Instance().Get(util::MessageTargets::kWindow);
  windows->Open(kind, entries, qobject_cast<QWidget*>(window));
}

void ImageService::OnOpenPreviewWindowDone() { emit OpenPreviewWindowDone(); }

}  // namespace com::quandrel::veltor::service
