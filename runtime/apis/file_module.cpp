/*
 * Serves the applet's file calls along two roads. Names in the operation table go straight to
 * FileService, and Invoke returns the result through the callbacks or, for a "Sync" name, through
 * sync_result. The other names have handlers here, which first turn the applet's virtual path into
 * a local one and refuse when that gives nothing. OpenDocument and SaveFileToDisk answer later,
 * after the user's choice, so they carry copies of the request; the remaining handlers return
 * their result at once.
 */
#include "apis/file_module.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <map>

#include "app/invoke_on_main_thread.h"
#include "app/path_util.h"
#include "app/veltor_service.h"
#include "app/virtual_path.h"
#include "domain/json_util.h"
#include "service/file_service.h"
#include "webview/policy_dialogs.h"

namespace com::quandrel::veltor::service {

using util::ApiResult;
using util::PathUtil;
using util::VirtualPath;
using util::JsonUtil::GetQString;
using util::JsonUtil::MakeErrMsg;

namespace {

using Operation = ApiResult (FileService::*)(const QString&, const nlohmann::json&);

// The names FileService serves as they come, with their "Sync" twins.
const std::map<QString, Operation>& Operations() {
  // Built once, on the first call. The 23 base names and their 20 twins make 43 entries; with the
  // six names Invoke handles itself they match the 49 names of GetApis, so a new operation has to
  // be added in both places.
  static const std::map<QString, Operation> operations = [] {
    const std::pair<const char*, Operation> base[] = {
        {"saveFile", &FileService::SaveFile},       {"getFileInfo", &FileService::GetFileInfo},
        {"writeFile", &FileService::WriteFile},     {"readFile", &FileService::ReadFile},
        {"access", &FileService::Access},           {"appendFile", &FileService::AppendFile},
        {"close", &FileService::Close},             {"copyFile", &FileService::CopyFile},
        {"fstat", &FileService::Fstat},             {"ftruncate", &FileService::Ftruncate},
        {"mkdir", &FileService::Mkdir},             {"open", &FileService::Open},
        {"read", &FileService::Read},               {"readCompressedFile", &FileService::ReadCompressedFile},
        {"readdir", &FileService::Readdir},         {"readZipEntry", &FileService::ReadZipEntry},
        {"rename", &FileService::Rename},           {"rmdir", &FileService::Rmdir},
        {"stat", &FileService::Stat},               {"truncate", &FileService::Truncate},
        {"unlink", &FileService::Unlink},           {"unzip", &FileService::Unzip},
        {"write", &FileService::Write},
    };
    std::map<QString, Operation> table;
    for (const auto& [name, operation] : base) {
      table.emplace(QLatin1String(name), operation);
      // getFileInfo, readZipEntry and unzip have no synchronous twin.
      const QString plain = QLatin1String(name);
      if (plain != QLatin1String("getFileInfo") && plain != QLatin1String("readZipEntry") && plain != QLatin1String("unzip")) {
        // "readFile" thus also yields "readFileSync", and both lead to the same ReadFile.
        table.emplace(plain + QStringLiteral("Sync"), operation);
      }
    }
    return table;
  }();
  return operations;
}

// Birth time where the file system keeps one, else the last change of the content.
QDateTime CreateTime(const QFileInfo& info) {
  // The birth time is invalid on file systems that do not record one.
  const QDateTime birth = info.birthTime();
  return birth.isValid() ? birth : info.lastModified();
}

// The local regular file of a "velfile://" path in usr, tmp or store; empty otherwise.
QString OwnFile(const QString& path) {
  // ToLocal gives an empty path for what it refuses, and isFile turns away folders and missing
  // files, so callers have a single emptiness test for all these cases.
  const QString local = VirtualPath::ToLocal(path, VirtualPath::kReadable);
  return !local.isEmpty() && QFileInfo(local).isFile() ? local : QString();
}

}  // namespace

// The twins are written out here because this list is not derived from the operation table. A name
// that stands only in the table is not reported by this method.
QStringList FileModule::GetApis() const {
  return {QStringLiteral("saveFile"),         QStringLiteral("removeSavedFile"),   QStringLiteral("getFileInfo"),
          QStringLiteral("getSavedFileList"), QStringLiteral("getSavedFileInfo"),  QStringLiteral("openDocument"),
          QStringLiteral("fileToBase64"),     QStringLiteral("writeFileSync"),     QStringLiteral("writeFile"),
          QStringLiteral("readFileSync"),     QStringLiteral("readFile"),          QStringLiteral("access"),
          QStringLiteral("accessSync"),       QStringLiteral("appendFile"),        QStringLiteral("appendFileSync"),
          QStringLiteral("close"),            QStringLiteral("closeSync"),         QStringLiteral("copyFile"),
          QStringLiteral("copyFileSync"),     QStringLiteral("fstat"),             QStringLiteral("fstatSync"),
          QStringLiteral("ftruncate"),        QStringLiteral("ftruncateSync"),     QStringLiteral("mkdir"),
          QStringLiteral("mkdirSync"),        QStringLiteral("open"),              QStringLiteral("openSync"),
          QStringLiteral("read"),             QStringLiteral("readCompressedFile"), QStringLiteral("readCompressedFileSync"),
          QStringLiteral("readdir"),          QStringLiteral("readdirSync"),       QStringLiteral("readSync"),
          QStringLiteral("readZipEntry"),     QStringLiteral("rename"),            QStringLiteral("renameSync"),
          QStringLiteral("rmdir"),            QStringLiteral("rmdirSync"),         QStringLiteral("saveFileSync"),
          QStringLiteral("stat"),             QStringLiteral("statSync"),          QStringLiteral("truncate"),
          QStringLiteral("truncateSync"),     QStringLiteral("unlink"),            QStringLiteral("unlinkSync"),
          QStringLiteral("unzip"),            QStringLiteral("write"),             QStringLiteral("writeSync"),
          QStringLiteral("saveFileToDisk")};
}

void FileModule::Invoke(domain::VelTorBridgeModel& request, nlohmann::json* sync_result) {
  const QString& name = request.C;
  const nlohmann::json params = Params(request);
  const auto operation = Operations().find(name);
  if (operation != Operations().end()) {
    // The operation receives the name as it was called, twin suffix included, so one FileService
    // method can tell "stat" from "statSync".
    const ApiResult result = (FileService::GetInstance().*(operation->second))(name, params);
    // The suffix alone picks the road: a plain name is answered through the callbacks and leaves
    // sync_result untouched, while a twin fills sync_result and runs no callback from here. With a
    // null sync_result the twin's operation still runs, but its result is not passed on.
    if (!name.endsWith(QLatin1String("Sync"))) {
      Answer(request, result);
    } else if (sync_result != nullptr) {
      result.CopyData(sync_result);
    }
    return;
  }
  if (name == QLatin1String("removeSavedFile")) return Answer(request, RemoveSavedFile(params));
  if (name == QLatin1String("getSavedFileList")) return Answer(request, GetSavedFileList());
  if (name == QLatin1String("getSavedFileInfo")) return Answer(request, GetSavedFileInfo(params));
  if (name == QLatin1String("openDocument")) return OpenDocument(request, params);
  if (name == QLatin1String("fileToBase64")) return Answer(request, FileToBase64(params));
  if (name == QLatin1String("saveFileToDisk")) SaveFileToDisk(request, params);
}

ApiResult FileModule::RemoveSavedFile(const nlohmann::json& params) {
  const QString path = GetQString(params, "filePath");
  // Each prefix keeps to its own root.
  const QString local = VirtualPath::ToLocal(path, VirtualPath::kUsr | VirtualPath::kTmp | VirtualPath::kStore);
  // A refused path, a missing file and a folder all give the same message; only a file that exists
  // but cannot be deleted is reported as a denied permission.
  if (local.isEmpty() || !QFileInfo(local).isFile()) return MakeErrMsg(QStringLiteral("file not exist"));
  if (!QFile::remove(local)) return FileService::PermissionDenied(QStringLiteral("removeSavedFile"), path);
  return ApiResult::Success(nullptr);
}

ApiResult FileModule::GetSavedFileList() {
  nlohmann::json list = nlohmann::json::array();
  const QString store = VirtualPath::RootFolder(VirtualPath::kStore);
  // The test for an empty root matters because a QDir made from an empty path means the working
  // directory, whose files would then be listed as saved ones. An empty root gives an empty list
  // and still succeeds.
  const QFileInfoList entries =
      store.isEmpty() ? QFileInfoList() : QDir(store).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Unsorted);
  for (const QFileInfo& entry : entries) {
    // isFile follows links, so a link to a regular file passes the first test and needs the second
    // one to be left out. Folders are skipped and not searched.
    if (!entry.isFile() || entry.isSymLink()) continue;
    // The path goes back in its virtual form, which the other calls here accept as "filePath".
    // createTime is in seconds: a file created at 1700000000 is listed with that number, while
    // GetSavedFileInfo reports it as 1700000000000.
    list.push_back(nlohmann::json{{"size", static_cast<int64_t>(entry.size())},
                                  {"filePath", PathUtil::LocalToVirtual(entry.absoluteFilePath()).toStdString()},
                                  {"createTime", CreateTime(entry).toSecsSinceEpoch()}});
  }
  return ApiResult::Success(nlohmann::json{{"fileList", list}});
}

ApiResult FileModule::GetSavedFileInfo(const nlohmann::json& params) {
  const QString path = GetQString(params, "filePath");
  const QString local = VirtualPath::ToLocal(path, VirtualPath::kReadable);
  // An empty local path means the path itself was refused, which is told apart from an allowed
  // path with nothing behind it, the case tested next.
  if (local.isEmpty()) return MakeErrMsg(QStringLiteral("permission denied, open ") + path);
  const QFileInfo info(local);
  if (!info.exists()) return MakeErrMsg(QStringLiteral("文件不存在"));
  // Milliseconds here, held at zero or above: a time five seconds before 1970 would be -5000 and
  // is reported as 0.
  return ApiResult::Success(nlohmann::json{{"size", static_cast<int64_t>(info.size())},
                                           {"createTime", std::max<qint64>(0, CreateTime(info).toMSecsSinceEpoch())}});
}

// Static because the web-page module calls it too, with its own request; the answer goes to
// whichever request is handed in.
void FileModule::OpenDocument(const domain::VelTorBridgeModel& request, const nlohmann::json& params) {
  const QString path = GetQString(params, "filePath");
  // Built ahead because it serves twice: for an empty path now, and for the user's refusal inside
  // the later task, which keeps its own copy.
  const ApiResult refused = MakeErrMsg(QStringLiteral("permission denied, open ") + path);
  // A web page shown inside a page reaches this only from an address of the applet's lists
  // (the bridge answers no other); the user's word below holds for it as for the applet.
  if (path.isEmpty()) return Answer(request, refused);
  // The file is looked up before the question is queued, so a wrong path fails at once and the
  // user is not asked about it. The task then works with this local path and does not resolve the
  // virtual one again.
  const QString local = OwnFile(path);
  if (local.isEmpty()) return Answer(request, MakeErrMsg(QStringLiteral("file not exists")));
  // The desktop opens what the applet names only when the user says so. The question is
  // asked on a later turn of the event loop, outside the engine's delivery of this call, so
  // that the views keep running while it waits.
  util::InvokeOnMainThread([request, local, refused] {
    QUrl asker;
    // The dialog takes the asker as a URL. The applet is given by its name, so the name is set as
    // the path, with no scheme or host. It is read when the task runs, not when the call came in.
    asker.setPath(VelTorService::GetInstance().applet_.name);
    // The question shows only the file's name, not the local folder it lies in.
    const QString feature = QStringLiteral("打开文件 ") + QFileInfo(local).fileName();
    if (!webview::PolicyDialogs::AskConsent(asker, feature)) return Answer(request, refused);
    Answer(request, FileService::GetInstance().OpenDocument(local));
  });
}

ApiResult FileModule::FileToBase64(const nlohmann::json& params) {
  const QString url = GetQString(params, "url");
  // The scheme is tested first so that an empty or foreign address gets its own message; a
  // well-formed one that leads to no readable file ends in the plain "fail" below.
  if (!url.startsWith(QLatin1String("velfile://"))) return MakeErrMsg(QStringLiteral("url is empty or invalid"));
  const QString local = OwnFile(url);
  const QString text = local.isEmpty() ? QString() : FileService::FileToBase64(local);
  // An empty text counts as failure whether there was no file or the read gave nothing.
  if (text.isEmpty()) return MakeErrMsg(QStringLiteral("fail"));
  return ApiResult::Success(nlohmann::json{{"data", text.toStdString()}});
}

void FileModule::SaveFileToDisk(const domain::VelTorBridgeModel& request, const nlohmann::json& params) {
  const QString local = OwnFile(GetQString(params, "filePath"));
  // Checked before the dialog opens, so the user is not asked for a place for a file that is not
  // there.
  if (local.isEmpty()) return Fail(request, QStringLiteral("文件不存在"));
  // The lambda holds the request and the source path by value, because the choice can arrive after
  // this method and its caller have returned.
  FileService::GetInstance().SaveFileToDisk(local, [request, local](const QString& chosen) {
    // Nothing saved is no success: a cancelled dialog fails, and a copy the user confirmed
    // must really happen.
    if (chosen.isEmpty()) return Fail(request, QStringLiteral("cancel"));
    if (!FileService::CopyReplacing(local, chosen)) return Fail(request, QStringLiteral("copy failed"));
    Answer(request, ApiResult::Success(nullptr));
  });
}

}  // namespace com::quandrel::veltor::service
