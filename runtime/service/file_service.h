#pragma once

#include <QCryptographicHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "domain/api_callbacks.h"
#include "domain/api_result.h"
#include "service/open_file.h"

namespace com::quandrel::veltor::service {

// The applet's private file system behind "velfile://" paths: three roots in its user-data
// folder ("velfile://usr/" its own files, "velfile://tmp/" temporary copies wiped at every
// start and finish, "velfile://store/" saved files), the node-style file API with its "Sync"
// twins, the descriptor table, zip archives, the pickers and save dialog, and the cleaning of
// the temporary folder and stale package code. Every script path passes the one root test
// (util::VirtualPath) before anything touches the disk, and the operations use only the
// local path it returns. One object per process, created on first use; main thread.
//
// Each script operation takes the API name as called and the call's parameter object and
// returns the answer; a name ending in "Sync" puts itself and ":fail " before every failure
// text and answers a few results under "data".
class FileService : public QObject {
  Q_OBJECT

 public:
  using Json = nlohmann::json;
  using ApiResult = util::ApiResult;
  using Callbacks = std::shared_ptr<util::ApiCallbacks>;

  // Largest "arrayBufferLength" a descriptor read hands back.
  static constexpr int kMaxReadBuffer = 64 * 1024 * 1024;

  static FileService& GetInstance();

  // Reading and writing: whole files and descriptors.
  ApiResult WriteFile(const QString& api, const Json& params);
  ApiResult ReadFile(const QString& api, const Json& params);
  ApiResult AppendFile(const QString& api, const Json& params);
  ApiResult GetFileInfo(const QString& api, const Json& params);
  ApiResult Access(const QString& api, const Json& params);
  ApiResult Open(const QString& api, const Json& params);
  ApiResult Close(const QString& api, const Json& params);
  ApiResult Write(const QString& api, const Json& params);
  ApiResult Read(const QString& api, const Json& params);
  ApiResult Fstat(const QString& api, const Json& params);
  ApiResult Ftruncate(const QString& api, const Json& params);

  // Folders and files.
  ApiResult Stat(const QString& api, const Json& params);
  ApiResult CopyFile(const QString& api, const Json& params);
  ApiResult Mkdir(const QString& api, const Json& params);
  ApiResult Rmdir(const QString& api, const Json& params);
  ApiResult Readdir(const QString& api, const Json& params);
  ApiResult Rename(const QString& api, const Json& params);
  ApiResult Unlink(const QString& api, const Json& params);
  ApiResult Truncate(const QString& api, const Json& params);
  ApiResult SaveFile(const QString& api, const Json& params);

  // Zip archives. Entry URLs ("velrequest://readzipentry?...") name the file inside its
  // archive, which must lie in usr, tmp or store, as if the archive were a folder; nothing
  // is unpacked for them.
  ApiResult ReadZipEntry(const QString& api, const Json& params);
  ApiResult Unzip(const QString& api, const Json& params);
  ApiResult ReadCompressedFile(const QString& api, const Json& params);

  // Pickers and documents. The pickers return at once and show their dialog on a later turn
  // of the main thread's event loop. Picked files are copied into tmp (a pick of the same
  // name replaces the earlier copy); chooseImage answers the callbacks, ChooseMedia emits
  // ChooseMediaDone.
  void ChooseImage(const QString& kind, const Json& params, Callbacks callbacks);
  void ChooseMedia(const Json& params);
  // Shows the save dialog at the proposed path, then hands the chosen path (empty when
  // cancelled) to `done`.
  void SaveFileToDisk(const QString& proposed_path, std::function<void(const QString& chosen)> done);
  // Has the desktop open an applet file with its default application. Executables and
  // ".desktop" files are refused with "permission denied, open " and the file's velfile path.
  ApiResult OpenDocument(const QString& local_path);
  // The whole file (a path the root test returned) as Base64; empty when it cannot be read.
  static QString FileToBase64(const QString& local_path);
  // The dialog of a kind ("image", "video", "mix", "audio", "save"; any other: all files)
  // through the FileDialogs seam; the chosen local paths, empty when cancelled. Main thread.
  static QStringList OpenFileDialog(const QString& kind, const QString& start_path);
  // Copies `to` from `from`, replacing a file there (the save dialogs confirm that first);
  // true when done, or when both name the same file.
  static bool CopyReplacing(const QString& from, const QString& to);

  // Failure texts: the message, behind "<api>:fail " for a "Sync" name.
  static ApiResult Fail(const QString& api, const QString& message);
  // "<kind>, <api> <text>", or the bare kind when the text is empty.
  static ApiResult PermissionDenied(const QString& api, const QString& text);
  static ApiResult NoSuchFileOrDirectory(const QString& api, const QString& text);
  static ApiResult NoSuchFile(const QString& api, const QString& text);
  static ApiResult FileNotExists(const QString& api, const QString& text);
  static ApiResult FileAlreadyExists(const QString& api, const QString& text);
  static ApiResult BadFileDescriptor(const QString& api);
  // The lower-case hex digest of a whole file (a path the root test returned); empty when it
  // cannot be read.
  static QString FileDigest(const QString& local_path, QCryptographicHash::Algorithm algorithm);

  // Cleaning hooks of the applet's start, file-ready and finish.
  void ClearTempDir();
  void CleanAppletCode();
  void RemoveCodeDir(const QString& kind);

 signals:
  void ChooseMediaDone(bool success, const QString& result);

 private:
  FileService() = default;

  // The answer of a "Sync" name carries the value under "data", the other under `key`.
  static ApiResult Answer(const QString& api, const char* key, Json value);
  static bool IsSync(const QString& api);

  void OnChooseImageDone(const QString& kind, const Json& params, const Callbacks& callbacks);
  void OnChooseMediaDone(const Json& params);
  // The copy of a picked file in tmp ("tmp_" + MD5 of tmp + "/" + name + "." + suffix);
  // empty when it could not be made.
  static QString CopyPicked(const QString& tmp_folder, const QString& picked);

  // Runs `work` on the descriptor's entry with the table's lock held; a missing entry fails
  // with "bad file descriptor".
  ApiResult WithDescriptor(const QString& api, int32_t fd, const std::function<ApiResult(OpenFile&)>& work);

  std::map<int32_t, OpenFile> openFiles_;
  std::mutex mutex_;
  int32_t lastFd_ = 100;
};

}  // namespace com::quandrel::veltor::service
