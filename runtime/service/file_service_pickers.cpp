// Pickers, the save dialog and documents.
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>

#include "app/invoke_on_main_thread.h"
#include "app/path_util.h"
#include "app/private_files.h"
#include "domain/json_util.h"
#include "service/api_answer.h"
#include "service/confined_files.h"
#include "service/desktop_launcher.h"
#include "service/file_dialogs.h"
#include "service/file_params.h"
#include "service/file_service.h"

namespace com::quandrel::veltor::service {

using util::PathUtil;

namespace {

constexpr char kImageFilter[] = "Image files (*.jpg;*.png;*.bmp;*.gif;*.jpeg);;All Files (*)";
constexpr char kVideoFilter[] = "Video Files (*.avi;*.mpg;*.mpeg;*.vob;*.wmv;*.mp4);;All Files (*)";
constexpr char kMixFilter[] =
    "Video and image files (*.jpg;*.png;*.bmp;*.gif;*.jpeg;*.avi;*.mpg;*.mpeg;*.vob;*.wmv;*.mp4);;"
    "Image files (*.jpg;*.png;*.bmp;*.gif;*.jpeg);;Video Files (*.avi;*.mpg;*.mpeg;*.vob;*.wmv;*.mp4);;All Files (*)";
constexpr char kAllFilter[] = "All Files (*)";

// Qt on Linux splits a filter's patterns at blanks: ";" inside the parentheses becomes one.
QString DialogFilter(const char* filter) {
  QString text = QString::fromLatin1(filter);
  int depth = 0;
  for (QChar& c : text) {
    if (c == QLatin1Char('(')) ++depth;
    if (c == QLatin1Char(')')) --depth;
    // Outside parentheses depth is 0, so the ";;" between two filters stays: "Images
    // (*.jpg;*.png);;All Files (*)" becomes "Images (*.jpg *.png);;All Files (*)".
    if (c == QLatin1Char(';') && depth > 0) c = QLatin1Char(' ');
  }
  return text;
}

nlohmann::json CancelAnswer() { return nlohmann::json{{"errMsg", "cancel"}}; }
nlohmann::json CopyFailedAnswer() { return nlohmann::json{{"errMsg", "copy failed"}}; }

// Whether a picked file of the type ("image" or "video") counts for the dialog's kind: the
// image and video dialogs take only their own kind, the others both.
bool KindTakes(const QString& kind, const QString& file_type) {
  // An empty type, from a file that is neither image nor video, is refused for every kind.
  if (file_type.isEmpty()) return false;
  if (kind == QLatin1String("image") || kind == QLatin1String("video")) return kind == file_type;
  return true;
}

QString MediaKind(const nlohmann::json& params) {
  const nlohmann::json types = util::JsonUtil::GetValue(params, "mediaType");
  // A list with one text passes it on as it is: ["image"] gives "image". Two elements, none, or
  // something other than a list give "mix".
  if (types.is_array() && types.size() == 1 && types[0].is_string()) return QString::fromStdString(types[0].get<std::string>());
  return QStringLiteral("mix");
}

// "image" or "video" by the file's media type (name and content); empty for anything else.
QString MediaFileType(const QString& path) {
  const QString type = QMimeDatabase().mimeTypeForFile(path).name();
  if (type.startsWith(QLatin1String("video"))) return QStringLiteral("video");
  if (type.startsWith(QLatin1String("image"))) return QStringLiteral("image");
  return QString();
}

}  // namespace

// The callers here come through InvokeOnMainThread, as Qt's dialogs belong on that thread. A kind
// without a branch gets the all-files filter.
QStringList FileService::OpenFileDialog(const QString& kind, const QString& start_path) {
  FileDialogs& dialogs = FileDialogs::Get();
  const QString open = QStringLiteral("Open");
  if (kind == QLatin1String("save")) {
    const QString chosen = dialogs.SaveFile(QStringLiteral("Save File"), start_path);
    // The list has one element even when the text is empty, so for "save" an empty list is no sign
    // of a cancel; the text itself has to be looked at.
    return QStringList{chosen};
  }
  if (kind == QLatin1String("image")) return dialogs.OpenFiles(tr("open"), start_path, DialogFilter(kImageFilter));
  if (kind == QLatin1String("video")) return dialogs.OpenFiles(open, start_path, DialogFilter(kVideoFilter));
  if (kind == QLatin1String("mix")) return dialogs.OpenFiles(open, start_path, DialogFilter(kMixFilter));
  return dialogs.OpenFiles(open, start_path, DialogFilter(kAllFilter));
}

bool FileService::CopyReplacing(const QString& from, const QString& to) {
  if (from.isEmpty() || to.isEmpty()) return false;
  const QFileInfo target(to);
  // Must come before the removal below: when both are the same file, that would delete the source.
  if (target.exists() && QFileInfo(from).canonicalFilePath() == target.canonicalFilePath()) return true;
  // A folder is not replaced. isSymLink() also catches a link whose target is gone, for which
  // exists() is false, so the link is removed and not written through.
  if (target.isDir() || ((target.exists() || target.isSymLink()) && !ConfinedFiles::Remove(to))) return false;
  if (!ConfinedFiles::Copy(from, to)) return false;
  // A copy never carries the source's execute bits.
  QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner);
  return true;
}

// An empty result means that the pick is no regular file or could not be copied; both choosers
// test for it.
QString FileService::CopyPicked(const QString& tmp_folder, const QString& picked) {
  const QFileInfo source(picked);
  if (!source.isFile()) return QString();
  // The digest covers the tmp folder and the bare file name, so picking the same file again
  // replaces its earlier copy instead of adding one.
  const QByteArray digest =
      QCryptographicHash::hash((tmp_folder + QLatin1Char('/') + source.fileName()).toUtf8(), QCryptographicHash::Md5);
  const QString copy = QStringLiteral("%1/tmp_%2.%3").arg(tmp_folder, QString::fromLatin1(digest.toHex()), source.suffix());
  return CopyReplacing(picked, copy) ? copy : QString();
}

void FileService::ChooseImage(const QString& kind, const Json& params, Callbacks callbacks) {
  // The lambda holds copies of the arguments, since it may run after this call has returned;
  // "this" is a bare pointer, so the service must still exist then.
  util::InvokeOnMainThread([this, kind, params, callbacks] { OnChooseImageDone(kind, params, callbacks); });
}

void FileService::OnChooseImageDone(const QString& kind, const Json& params, const Callbacks& callbacks) {
  const QStringList chosen = OpenFileDialog(kind, QString());
  if (chosen.isEmpty()) {
    AnswerOnce(callbacks, ApiResult::Fail(CancelAnswer()));
    return;
  }
  const QString tmp = PathUtil::UserDataDir(QStringLiteral("tmp"));
  const int32_t count = FileParams::Int(params, "count", 9);
  Json paths = Json::array();
  Json files = Json::array();
  int tried = 0;
  for (const QString& picked : chosen) {
    // The limit counts files tried, failed ones too: with count 2 and three picks, a failed first
    // copy leaves at most one path.
    if (tried >= count) break;
    ++tried;
    const QString copy = tmp.isEmpty() ? QString() : CopyPicked(tmp, picked);
    if (copy.isEmpty()) continue;
    const std::string path = PathUtil::LocalToVirtual(copy).toStdString();
    paths.push_back(path);
    files.push_back(Json{{"path", path}, {"size", static_cast<int64_t>(QFileInfo(picked).size())}});
  }
  // One copied file is enough for a success; the failed ones are just missing from both lists.
  if (tried > 0 && paths.empty()) {
    AnswerOnce(callbacks, ApiResult::Fail(CopyFailedAnswer()));
    return;
  }
  AnswerOnce(callbacks, ApiResult::Success(Json{{"tempFilePaths", paths}, {"tempFiles", files}}));
}

// There is no callback here: the answer goes out as the ChooseMediaDone signal, with a success
// flag and the JSON as text.
void FileService::ChooseMedia(const Json& params) {
  util::InvokeOnMainThread([this, params] { OnChooseMediaDone(params); });
}

void FileService::OnChooseMediaDone(const Json& params) {
  const QString kind = MediaKind(params);
  const QStringList chosen = OpenFileDialog(kind, QString());
  const QString tmp = chosen.isEmpty() ? QString() : PathUtil::UserDataDir(QStringLiteral("tmp"));
  const int32_t count = FileParams::Int(params, "count", 9);
  Json files = Json::array();
  bool copy_failed = false;
  QString type;
  for (const QString& picked : chosen) {
    // Unlike in ChooseImage the limit counts accepted files: for "mix" with count 2, the picks
    // a.txt, b.png and c.png give both images.
    if (static_cast<int64_t>(files.size()) >= count) break;
    const QString file_type = MediaFileType(picked);
    // The dialog also offers "All Files", so a pick of the wrong kind is possible and is passed
    // over.
    if (!KindTakes(kind, file_type)) continue;
    const QString copy = tmp.isEmpty() ? QString() : CopyPicked(tmp, picked);
    if (copy.isEmpty()) {
      copy_failed = true;
      continue;
    }
    // Images alone give "image", an image and a video give "mix". No file type equals "mix", so it
    // stays once set.
    type = type.isEmpty() || type == file_type ? file_type : QStringLiteral("mix");
    files.push_back(Json{{"tempFilePath", PathUtil::LocalToVirtual(copy).toStdString()},
                         {"realFilePath", copy.toStdString()},
                         {"size", static_cast<int64_t>(QFileInfo(picked).size())},
                         {"fileType", file_type.toStdString()}});
  }
  if (files.empty()) {
    // A failed copy outranks the cancel answer, which also covers picks where none was of a
    // fitting kind.
    emit ChooseMediaDone(false, util::JsonUtil::Dump(copy_failed ? CopyFailedAnswer() : CancelAnswer()));
    return;
  }
  emit ChooseMediaDone(true, util::JsonUtil::Dump(Json{{"tempFiles", files}, {"type", type.toStdString()}}));
}

void FileService::SaveFileToDisk(const QString& proposed_path, std::function<void(const QString& chosen)> done) {
  util::InvokeOnMainThread([proposed_path, done] {
    const QStringList chosen = OpenFileDialog(QStringLiteral("save"), proposed_path);
    // value(0) gives an empty text for an empty list. done runs inside this lambda, on the main
    // thread, once the dialog has returned.
    done(chosen.value(0));
  });
}

util::ApiResult FileService::OpenDocument(const QString& local_path) {
  const QFileInfo info(local_path);
  // Downloaded or unpacked files must not start programs.
  if (!info.isFile() || info.isExecutable() || info.suffix().compare(QLatin1String("desktop"), Qt::CaseInsensitive) == 0) {
    return util::JsonUtil::MakeErrMsg(QStringLiteral("permission denied, open ") + PathUtil::LocalToVirtual(local_path));
  }
  // Success says that the file was handed to the launcher; no result of the opening is looked at.
  DesktopLauncher::Get().OpenFile(local_path);
  return ApiResult::Success(Json::object());
}

}  // namespace com::quandrel::veltor::service
