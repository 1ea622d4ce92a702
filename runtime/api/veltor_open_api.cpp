// The request frame every endpoint of the server client shares: URL, parameters, signature,
// common headers, the GET and POST forms, reply wiring, TLS errors and error records.
#include "api/veltor_open_api.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QSysInfo>
#include <QCryptographicHash>
#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QUuid>

#include <utility>
#include <vector>

#include <veltor/veltor_settings.h>

#include "api/network_proxy.h"
#include "api/open_api_errors.h"
#include "api/reply_body.h"
#include "app/error_code_table.h"
#include "app/veltor_service.h"
#include "domain/json_util.h"
#include "domain/log_category.h"
#include "veltor_sdkcore_common.h"

namespace com::quandrel::veltor::api {

namespace JsonUtil = util::JsonUtil;
using service::VelTorBootConfig;
using service::VelTorService;
using util::ErrorCode;
using util::ErrorCodeTable;

namespace {

// Marks a reply cut for its size.
constexpr char kTooLarge[] = "veltorTooLarge";

// Schedules the reply's deletion when the handler that holds it returns, on every path.
struct DeferredDelete {
  void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};

}  // namespace

VeltorOpenApi::VeltorOpenApi(QObject* parent)
    : QObject(parent), network_manager_(new QNetworkAccessManager(this)), package_limit_(settings::kPackageMaxBytes) {
  RegisterMetaTypes();
  ApplyProxy();
  // A server that takes a request and never answers must not hold the launch for ever:
  // a transfer that moves no byte for this long fails like any other failed transfer.
  network_manager_->setTransferTimeout(settings::kTransferTimeoutMs);
  connect(network_manager_, &QNetworkAccessManager::sslErrors, this, &VeltorOpenApi::OnSslErrors);
}

VeltorOpenApi::~VeltorOpenApi() {
  VT_LOG(Debug).noquote() << "OpenApi::~ ";
  delete network_manager_;
}

void VeltorOpenApi::RegisterMetaTypes() {
  // The records that cross the client's signals, also through queued connections and spies.
  qRegisterMetaType<ErrorCode>();
  qRegisterMetaType<ExtraErrorType>();
  qRegisterMetaType<domain::Applet>();
  qRegisterMetaType<domain::BaseLibrary>();
  qRegisterMetaType<DomainCrtList>();
  qRegisterMetaType<VelTorPackData>();
}

VelTorBootConfig VeltorOpenApi::Config() { return VelTorService::GetInstance().GetConfig(); }

void VeltorOpenApi::ApplyProxy() {
  const auto config = Config();
  const QNetworkProxy proxy = NetworkProxyFromSettings(config.GetNetProxy(), config.GetNetProxySettings());
  VT_LOG(Info).noquote() << "proxy type: " << static_cast<int>(proxy.type());
  network_manager_->setProxy(proxy);
}

QNetworkRequest VeltorOpenApi::BuildRequest(const QUrl& url, const RequestOverrides& overrides) const {
  QNetworkRequest request;
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  SetCommonHeaders(request, overrides);
  request.setUrl(url);
  return request;
}

void VeltorOpenApi::SetCommonHeaders(QNetworkRequest& request, const RequestOverrides& overrides) const {
  const auto config = Config();
  const QString key = overrides.contains("appkey") ? overrides.value("appkey") : config.sdk_key_;
  request.setRawHeader("Accept", "application/json");
  request.setRawHeader("Content-Type", "application/json");
  request.setRawHeader("zeb-sdk-key", key.toUtf8());
  request.setRawHeader("lang", tr("language", "global").left(2).toUtf8());
  request.setRawHeader("zeb-encryption-type", config.encryption_type_ == 1 ? "SM" : "MD5");
  request.setRawHeader("zeb-sdk-fingerprint", "");
  request.setRawHeader("zeb-sdk-version", QByteArray("win_") + kSdkVersion);
}

QByteArray VeltorOpenApi::Sign(const RequestParams& params, const RequestOverrides& overrides) const {
  const auto config = Config();
  const QString text =
      SignText(params, "secret", overrides.contains("secret") ? overrides.value("secret") : config.secret_);
  const QString digest = config.encryption_type_ == 1
                             ? SmDigest(text)
                             : QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
  return digest.toUpper().toLatin1();
}

QString VeltorOpenApi::SmDigest(const QString& text) {
  const QByteArray input = text.toUtf8();
  std::vector<char> out(1024, '\0');
  uint32_t len = static_cast<uint32_t>(out.size());
  vt_sdkcore_message_digest(input.constData(), static_cast<uint32_t>(input.size()), out.data(), &len);
  return QString::fromLatin1(out.data());
}

QString VeltorOpenApi::EncryptText(const QString& text) {
  const QByteArray input = text.toUtf8();
  if (input.isEmpty()) return QString();
  std::vector<char> out(static_cast<size_t>(input.size()) * 6 + 100, '\0');
  uint32_t len = static_cast<uint32_t>(out.size());
  if (vt_sdkcore_encode_sm_content(input.constData(), static_cast<uint32_t>(input.size()), out.data(), &len) != 0) {
    return QString();
  }
  return QString::fromLatin1(out.data());
}

QByteArray VeltorOpenApi::AllBytes(QNetworkReply* reply) {
  ReplyBody* taken = ReplyBody::Of(reply);
  if (taken == nullptr) return reply->readAll();
  taken->bytes += reply->readAll();
  return std::exchange(taken->bytes, QByteArray());
}

QByteArray VeltorOpenApi::ReadBody(QNetworkReply* reply) {
  QByteArray body = AllBytes(reply);
  const int nul = body.indexOf('\0');
  if (nul >= 0) body.truncate(nul);
  return body;
}

ErrorCode VeltorOpenApi::HandleOpenApiError(QNetworkReply* reply) const {
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  const QByteArray body = ReadBody(reply);
  VT_LOG(Error).noquote() << "OpenApi::HandleOpenApiError url: " << reply->url().toString() << "\n error:"
                          << reply->errorString() << "\n statua code: " << (status.isValid() ? status.toString() : "")
                          << "\n body:" << QString::fromUtf8(body);
  // An answer cut for its size says nothing that could be trusted.
  if (IsTooLarge(reply)) return OpenApiErrors::ServerDataError();
  if (!body.isEmpty() && JsonUtil::IsValid(body.toStdString())) {
    return ParseServerError(JsonUtil::Parse(body.toStdString()));
  }
  return OpenApiErrors::ServiceUnavailable();
}

ErrorCode VeltorOpenApi::ParseServerError(const Json& body) {
  if (!body.is_object() || body.empty()) return OpenApiErrors::ServiceUnavailable();
  const QString errcode = JsonUtil::GetQString(body, "errcode");
  if (auto row = ErrorCodeTable::Find(errcode)) return *row;
  return OpenApiErrors::UnknownServerError();
}

void VeltorOpenApi::OnSslErrors(QNetworkReply* reply, const QList<QSslError>& errors) {
  // The errors stay in force: the reply fails with its TLS error.
  VT_LOG(Error).noquote() << "ssl errors: " << reply->url().toString();
  for (const auto& error : errors) {
    VT_LOG(Error).noquote() << "ssl errors detail:" << static_cast<int>(error.error()) << error.errorString();
  }
}

void VeltorOpenApi::SetTransferTimeout(int timeout_ms) { network_manager_->setTransferTimeout(timeout_ms); }

void VeltorOpenApi::Fail(ExtraErrorType kind, const ErrorCode& error) { emit OpenApiFatalError(kind, error); }

// ---- request helpers

QUrl VeltorOpenApi::ApiUrl(const QString& path) {
  const auto config = Config();
  return QUrl((config.domain_ + config.api_path_ + path).trimmed(), QUrl::TolerantMode);
}

QUrl VeltorOpenApi::ServerUrl(const QString& location) {
  return QUrl(Config().domain_.trimmed() + location.trimmed(), QUrl::TolerantMode);
}

RequestParams VeltorOpenApi::StampParams(RequestParams params) {
  params.insert("timestamp", QString::number(QDateTime::currentSecsSinceEpoch()));
  params.insert("uuid", QUuid::createUuid().toString(QUuid::WithoutBraces));
  return params;
}

RequestParams VeltorOpenApi::NonceParams() {
  return {{"nonce", QUuid::createUuid().toString(QUuid::WithoutBraces)},
          {"timestamp", QString::number(QDateTime::currentSecsSinceEpoch() * 1000)}};
}

QString VeltorOpenApi::SignText(const RequestParams& params, const QString& tail_key, const QString& tail_value) {
  QString text;
  for (auto it = params.cbegin(); it != params.cend(); ++it) text += it.key() + "=" + it.value() + "&";
  return text + tail_key + "=" + tail_value;
}

QString VeltorOpenApi::MachineId() { return QString::fromLatin1(QSysInfo::machineUniqueId()); }

QSize VeltorOpenApi::PrimaryScreenSize() {
  // Only a GUI application has screens; a plain core application reports none.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return QSize(0, 0);
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry().size() : QSize(0, 0);
}

void VeltorOpenApi::SetQuery(QUrl& url, const RequestParams& params, const QString& sign) {
  // Every value is percent-encoded in full ("+" too), so that a server that reads "+" as a
  // blank still sees the text that was signed.
  QByteArray query;
  auto add = [&query](const QString& key, const QString& value) {
    if (!query.isEmpty()) query += '&';
    query += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
  };
  for (auto it = params.cbegin(); it != params.cend(); ++it) add(it.key(), it.value());
  add("sign", sign);
  url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
}

QByteArray VeltorOpenApi::PostBody(const RequestParams& params, const QByteArray& sign, Json extra) {
  Json body = extra.is_object() ? std::move(extra) : Json::object();
  for (auto it = params.cbegin(); it != params.cend(); ++it) {
    if (it.key() == "timestamp") {
      body["timestamp"] = it.value().toLongLong();
    } else {
      body[it.key().toStdString()] = it.value().toStdString();
    }
  }
  body["sign"] = sign.toStdString();
  return QByteArray::fromStdString(JsonUtil::DumpStd(body));
}

QNetworkReply* VeltorOpenApi::SignedGet(QUrl url, const RequestParams& params, const RequestOverrides& overrides) {
  SetQuery(url, params, QString::fromLatin1(Sign(params, overrides)));
  return network_manager_->get(BuildRequest(url, overrides));
}

QNetworkReply* VeltorOpenApi::SignedPost(const QUrl& url, const RequestParams& params, Json extra,
                                         const QByteArray& extra_header_name, const QByteArray& extra_header) {
  QNetworkRequest request = BuildRequest(url, {});
  if (!extra_header_name.isEmpty()) request.setRawHeader(extra_header_name, extra_header);
  return network_manager_->post(request, PostBody(params, Sign(params, {}), std::move(extra)));
}

void VeltorOpenApi::OnReplyFinished(QNetworkReply* reply, std::function<void(QNetworkReply*)> handler) {
  OnReplyFinished(reply, settings::kReplyMaxBytes, std::move(handler));
}

void VeltorOpenApi::OnReplyFinished(QNetworkReply* reply, qint64 limit, std::function<void(QNetworkReply*)> handler) {
  // A server that answers without end must not take the process's memory: the answer is
  // taken out of the network layer as it comes (which then reads no further ahead than a
  // little), and one that announces or brings more than the limit is cut, and fails.
  auto* body = new ReplyBody(reply);
  reply->setReadBufferSize(ReplyBody::kReadAhead);
  auto take = [reply, body, limit] {
    if (IsTooLarge(reply)) return;
    body->bytes += reply->readAll();
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (body->bytes.size() <= limit && !(length.isValid() && length.toLongLong() > limit)) return;
    body->bytes.clear();
    reply->setProperty(kTooLarge, true);
    VT_LOG(Error).noquote() << "OpenApi reply larger than " << limit << " bytes, cut: " << reply->url().path();
    reply->abort();
  };
  // A request with a body (a POST) only starts on the event loop's next turn, and a bound
  // given before that never reaches the network layer: it is given again right after the
  // start, and once more when the answer begins.
  QMetaObject::invokeMethod(reply, [reply] { reply->setReadBufferSize(ReplyBody::kReadAhead); }, Qt::QueuedConnection);
  connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, take] {
    reply->setReadBufferSize(ReplyBody::kReadAhead);
    take();
  });
  connect(reply, &QNetworkReply::readyRead, reply, take);
  OnPackageFinished(reply, std::move(handler));
}

void VeltorOpenApi::OnPackageFinished(QNetworkReply* reply, std::function<void(QNetworkReply*)> handler) {
  connect(reply, &QNetworkReply::finished, this, [reply, handler = std::move(handler)] {
    std::unique_ptr<QNetworkReply, DeferredDelete> guard(reply);
    handler(reply);
  });
}

bool VeltorOpenApi::IsTooLarge(QNetworkReply* reply) { return reply->property(kTooLarge).toBool(); }

}  // namespace com::quandrel::veltor::api
