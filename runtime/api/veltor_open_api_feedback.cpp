// Feedback and file upload: the feedback service and the two upload endpoints.
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QMimeDatabase>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <veltor/veltor_settings.h>

#include "api/veltor_open_api.h"
#include "domain/json_util.h"
#include "domain/log_category.h"

namespace com::quandrel::veltor::api {

namespace JsonUtil = util::JsonUtil;

namespace {

// Built once, on the first call, and shared by reference afterwards. It has the same three keys as
// a finished upload's answer, so a callback can read "errcode" the same way in both cases.
const VeltorOpenApi::Json& ServiceUnavailable() {
  static const VeltorOpenApi::Json kRecord{
      {"data", VeltorOpenApi::Json::object()}, {"errcode", "VZ_SERVICE_EXCEPTION"}, {"error", "服务不可用"}};
  return kRecord;
}

// A failed reply's JSON body, else the service-unavailable record.
VeltorOpenApi::Json ErrorAnswer(const QByteArray& body) {
  // The validity check comes before the parse: a server's own JSON error passes through unchanged,
  // while an empty body or an HTML error page falls through to the fixed record.
  if (!body.isEmpty() && JsonUtil::IsValid(body.toStdString())) return JsonUtil::Parse(body.toStdString());
  return ServiceUnavailable();
}

}  // namespace

// The result is the MD5 of the SignText output in UTF-8, written as 32 upper-case hex digits.
// Feedback and the old upload endpoint are signed this way; the newer upload endpoint uses Sign
// instead.
QString VeltorOpenApi::SignWithApiKey(const RequestParams& params) const {
  const QString text = SignText(params, "apiKey", QString::fromLatin1(settings::kFeedbackApiKey));
  return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex()).toUpper();
}

// Replaces whatever the body held before. The screenshots travel as one comma-joined string, not
// as an array: "a" and "b" become "a,b", and an empty list becomes an empty string.
void VeltorOpenApi::BuildFeedbackBody(const FeedbackInfo& info, Json& body) {
  body = Json{{"type", info.type.toStdString()},
              {"subType", info.subType.toStdString()},
              {"desc", info.desc.toStdString()},
              {"screenShot", info.screenShot.join(',').toStdString()},
              {"appId", info.appId.toStdString()},
              {"appName", info.appName.toStdString()},
              {"bindName", info.bindName.toStdString()},
              {"appVersion", info.appVersion.toStdString()},
              {"sdkVersion", info.sdkVersion.toStdString()},
              {"sysType", info.sysType.toStdString()},
              {"deviceBrand", info.deviceBrand.toStdString()},
              {"deviceModel", info.deviceModel.toStdString()},
              {"contactWay", info.contactWay.toStdString()},
              {"xLog", info.xLog.toStdString()}};
}

void VeltorOpenApi::AddFeedback(const FeedbackInfo& info, JsonCallback callback) {
  QUrl url = ApiUrl("/zeb-feedback-svr/data");
  const auto params = NonceParams();
  // The signature covers the query parameters and not the JSON body. The same params object must
  // be signed and sent, or the two would not match.
  SetQuery(url, params, SignWithApiKey(params));
  Json body;
  BuildFeedbackBody(info, body);
  auto* reply = network_manager_->post(BuildRequest(url, {}), QByteArray::fromStdString(JsonUtil::DumpStd(body)));
  // The callback is captured by value because the reply finishes after this function has returned.
  OnReplyFinished(reply, [callback](QNetworkReply* r) {
    if (r->error() == QNetworkReply::NoError) {
      callback(JsonUtil::Parse(ReadBody(r).toStdString()));
      return;
    }
    VT_LOG(Error).noquote() << "AddFeedback::HandleError : " << r->errorString();
    callback(ErrorAnswer(ReadBody(r)));
  });
}

// Tries the newer endpoint first; OnUploadFinished repeats the upload through UploadFileOld when
// that endpoint answers 404. The newer request does not send file_name, but it is carried along
// for that second attempt.
void VeltorOpenApi::UploadFile(const QString& file_path, const QString& file_name, JsonCallback callback) {
  SendUpload(file_path, file_name, false, std::move(callback));
}

// Serves direct callers and the 404 fallback alike. A failure here is final, so one UploadFile
// call leads to two upload attempts at the most.
void VeltorOpenApi::UploadFileOld(const QString& file_path, const QString& file_name, JsonCallback callback) {
  SendUpload(file_path, file_name, true, std::move(callback));
}

void VeltorOpenApi::SendUpload(const QString& file_path, const QString& file_name, bool old_endpoint,
                               JsonCallback callback) {
  const auto config = Config();
  QUrl url = ApiUrl(old_endpoint ? "/netDiskProxy/needCheckAuth/self" : "/runtime/app/file/upload");
  // The unique_ptr closes and frees the file on the early return below; after that, ownership
  // moves to the multipart object.
  auto file = std::make_unique<QFile>(file_path);
  // A file that cannot be read is treated as one that does not exist: nothing is sent.
  if (!file->exists() || !file->open(QIODevice::ReadOnly)) {
    VT_LOG(Error).noquote() << (old_endpoint ? "OpenApi::UploadFileOld error: file not exsits"
                                             : "OpenApi::UploadFile error: file not exsits");
    return;
  }

  QNetworkRequest request;
  // Redirects are followed, except from https to http.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  QHttpPart part;
  // The two-argument arg() fills both places in one pass, so a file name that itself contains "%1"
  // stays intact. The name is taken from the path: "/tmp/a.png" is sent as "a.png".
  part.setHeader(QNetworkRequest::ContentDispositionHeader,
                 QStringLiteral("form-data; name=\"%1\"; filename=\"%2\"").arg("file", QFileInfo(file_path).fileName()));
  // Each endpoint has its own parameters, signature and headers. Both branches add their query to
  // url, which is why the request receives it only after them.
  if (old_endpoint) {
    const auto params = NonceParams();
    SetQuery(url, params, SignWithApiKey(params));
    if (!file_name.isEmpty()) request.setRawHeader("file-name", file_name.toUtf8());
    part.setHeader(QNetworkRequest::ContentTypeHeader, QMimeDatabase().mimeTypeForFile(file_path).name());
  } else {
    // These three fields are signed together with what StampParams adds, so they have to be in the
    // map before Sign runs.
    const auto params = StampParams({{"fileCount", "1"}, {"index", "1"}, {"originId", ""}});
    SetQuery(url, params, QString::fromLatin1(Sign(params, {})));
    request.setRawHeader("zeb-sdk-key", config.sdk_key_.toUtf8());
    // Only type 1 is announced as "SM"; every other value is announced as "MD5".
    request.setRawHeader("zeb-encryption-type", config.encryption_type_ == 1 ? "SM" : "MD5");
  }
  part.setRawHeader("Content-Length", QByteArray::number(file->size()));
  request.setUrl(url);

  auto* multi_part = new QHttpMultiPart(QHttpMultiPart::FormDataType);
  // The part keeps only a pointer to the file, which is read while the request is being sent. The
  // file must therefore stay open and alive until the reply is done.
  part.setBodyDevice(file.get());
  file.release()->setParent(multi_part);
  multi_part->append(part);
  QNetworkReply* reply = network_manager_->post(request, multi_part);
  // Completes the ownership chain: the reply owns the multipart object, which owns the file.
  // Deleting the reply frees all three, and the reply exists only once post has returned.
  multi_part->setParent(reply);
  OnReplyFinished(reply, [this, file_path, file_name, old_endpoint, callback](QNetworkReply* r) {
    OnUploadFinished(r, file_path, file_name, old_endpoint, callback);
  });
}

// Turns both endpoints' answers into one shape with data.netdiskID, so the callback need not know
// which of them served the upload.
void VeltorOpenApi::OnUploadFinished(QNetworkReply* reply, const QString& file_path, const QString& file_name,
                                     bool old_endpoint, const JsonCallback& callback) {
  if (reply->error() == QNetworkReply::NoError) {
    const auto json = JsonUtil::Parse(ReadBody(reply).toStdString());
    const auto data = JsonUtil::GetValue(json, "data");
    QString netdisk_id;
    if (old_endpoint) {
      netdisk_id = JsonUtil::GetQString(data, "netdiskID");
    } else {
      const QString path = JsonUtil::GetQString(data, "path");
      // The id is the last piece of the path: "/a/b/123" gives "123". Without a slash lastIndexOf
      // returns -1, so mid(0) keeps the whole text.
      netdisk_id = path.mid(path.lastIndexOf('/') + 1);
    }
    callback(Json{{"data", {{"netdiskID", netdisk_id.toStdString()}}},
                  {"errcode", JsonUtil::GetStdString(json, "errcode")},
                  {"error", JsonUtil::GetStdString(json, "error")}});
    return;
  }
  // Handled before the 404 test below, so that a 404 from the old endpoint cannot start another
  // fallback.
  if (old_endpoint) {
    VT_LOG(Error).noquote() << "UploadFileOld::HandleError : " << reply->errorString();
    callback(ErrorAnswer(ReadBody(reply)));
    return;
  }
  VT_LOG(Warning).noquote() << "UploadFile::HandleError : " << reply->errorString();
  // Without an HTTP response, as after a failed connection, the attribute is empty and toInt gives
  // 0, so only a real 404 triggers the fallback.
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (status == 404) {
    VT_LOG(Warning).noquote() << "OpenApi::UploadFile url:" << reply->url().toString() << " status_code 404";
    // The callback is handed on and not called here, because the second upload will answer it.
    // That upload opens the file anew, as the first handle belongs to this reply.
    UploadFileOld(file_path, file_name, callback);
    return;
  }
  callback(ErrorAnswer(ReadBody(reply)));
}

}  // namespace com::quandrel::veltor::api
