#pragma once

#include <QNetworkRequest>
#include <QObject>
#include <QSize>
#include <QSslError>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>
#include <nlohmann/json.hpp>

#include "api/applet_list_params.h"
#include "api/domain_crt.h"
#include "api/feedback_info.h"
#include "api/open_api_link.h"
#include "api/request_params.h"
#include "api/vel_tor_pack_data.h"
#include "app/error_code.h"
#include "app/veltor_boot_config.h"
#include "domain/applet.h"
#include "domain/base_library.h"
#include "domain/package_source.h"
#include "storage/applet_icon_fetcher.h"

class QNetworkAccessManager;
class QNetworkReply;

namespace com::quandrel::veltor::api {

class PackageSink;

using domain::PackageSource;

// The runtime program's one client of the platform server. Every request is signed with
// the store's key and secret and carries the common headers; results come back as signals
// (without request identity) or through a callback given with the request, called once.
// Everything runs on the Qt main thread.
class VeltorOpenApi : public QObject, public manager::AppletIconFetcher {
  Q_OBJECT

 public:
  using Json = nlohmann::json;
  using JsonCallback = std::function<void(const Json&)>;
  using ResultCallback = std::function<void(int32_t)>;
  using DoneCallback = std::function<void(bool)>;
  using ErrorCode = util::ErrorCode;
  using ExtraErrorType = util::ExtraErrorType;

  static constexpr char kSdkVersion[] = "1.7.3";
  static constexpr char kSdkPlatform[] = "win";
  static constexpr char kMainPackage[] = "__APP__";

  // Outcome of a package download; the values are the base-library form's result codes
  // (kTooLarge: the package brought or announced more than a package may hold).
  enum class StoreResult : int32_t {
    kStored = 0,
    kDigestMismatch = -1,
    kOpenFailed = -2,
    kTransferFailed = -3,
    kTooLarge = -4
  };

  explicit VeltorOpenApi(QObject* parent = nullptr);
  ~VeltorOpenApi() override;

  // The lifecycle's side of the seam (proxy methods, link messages, update notices).
  void SetLink(std::shared_ptr<OpenApiLink> link) { link_ = std::move(link); }
  // The installed link; null until the lifecycle installs one.
  const std::shared_ptr<OpenApiLink>& Link() const { return link_; }

  // ---- request frame
  QNetworkRequest BuildRequest(const QUrl& url, const RequestOverrides& overrides) const;
  void SetCommonHeaders(QNetworkRequest& request, const RequestOverrides& overrides) const;
  QByteArray Sign(const RequestParams& params, const RequestOverrides& overrides) const;
  static QString SmDigest(const QString& text);
  static QString EncryptText(const QString& text);
  ErrorCode HandleOpenApiError(QNetworkReply* reply) const;
  static ErrorCode ParseServerError(const Json& body);

  // ---- base library, applet information and packages
  void GetBaseLibrary(const QString& domain_hash, const QString& current_version, bool offline_failed);
  QNetworkReply* DownloadBaseLibrary(const PackageSource& source);
  void GetAppletInfo(const domain::Applet& applet, bool offline_failed);
  static PackageSource SelectPackageSource(const Json& package);
  void WatchDownload(QNetworkReply* reply, const QString& target, const PackageSource& source,
                     int64_t start_time, ResultCallback callback);
  void DownloadApplet(ExtraErrorType kind, const domain::Applet& applet, const Json& start_package,
                      const Json& packages);
  void DownloadPackage(const domain::Applet& applet);
  void DownloadAppletLogo(const domain::Applet& applet) override;
  void PromotePendingLogo(const domain::Applet& applet);
  void DownloadMenuIcons(const domain::Applet& applet) override;
  void Download(const QString& location, const QString& target, DoneCallback callback);
  static QString MenuIconDir();
  // The device values the reports carry: the machine id and the primary screen's size in
  // pixels (empty when the process has no screen).
  static QString MachineId();
  static QSize PrimaryScreenSize();
  static bool PackageJsonFileExists(const domain::Applet& applet, const Json& package);
  static bool MainPackageFileExists(const domain::Applet& applet);

  // ---- certificates, QR codes, temporary and versioned applets
  void GetDomainCrt(const QString& organ_id);
  void GetQrCodeInfo();
  static bool CheckQrInfo(const Json& info);
  void GetBuildInfo(const QString& app_id, const QString& code_id, const QString& type,
                    const QString& sealed_info);
  void GetAppletByVersion(const QString& app_id, int32_t version);
  void DownloadTemporaryApplet(const QString& app_id, const QString& domain_hash, const QString& body);

  // ---- privacy, search, list, feedback, upload
  void GetAppletPrivacy();
  void GetPrivacyPageFile();
  void SearchApp(const QString& search_text, JsonCallback callback);
  void GetAppletList(const AppletListParams& query, JsonCallback callback);
  void AddFeedback(const FeedbackInfo& info, JsonCallback callback);
  QString SignWithApiKey(const RequestParams& params) const;
  static void BuildFeedbackBody(const FeedbackInfo& info, Json& body);
  void UploadFile(const QString& file_path, const QString& file_name, JsonCallback callback);
  void UploadFileOld(const QString& file_path, const QString& file_name, JsonCallback callback);

  // ---- reports
  void PublicReport();
  void ReportApm(const Json& data, std::function<void(bool)> done = {});
  void GetReportConfig();

  // The device report's endpoint: a host of the platform's build settings. Tests point it
  // at a local server.
  void SetPerformanceReportUrl(const QString& url) { performance_report_url_ = url; }
  // How long a request may go without moving a byte before it fails (the build's setting,
  // 60 s unless configured otherwise). Tests shorten it.
  void SetTransferTimeout(int timeout_ms);
  // The most a package download may bring, and a packed package expand to (the build's
  // package limit unless set). Tests lower it.
  void SetPackageLimit(int64_t bytes) { package_limit_ = bytes; }

 signals:
  void DownloadBaseLibraryDone(const com::quandrel::veltor::domain::BaseLibrary& baselib);
  void DownloadAppletDone(const com::quandrel::veltor::domain::Applet& applet, bool has_new_version);
  void OpenApiFatalError(com::quandrel::veltor::util::ExtraErrorType extra_error_type,
                         const com::quandrel::veltor::util::ErrorCode& error_code);
  void CheckUpdateDone(const com::quandrel::veltor::api::VelTorPackData& pack_data);
  void GetDomainCrtDone(const QString& group_id, const com::quandrel::veltor::api::DomainCrtList& crts);
  // The group's list could not be fetched or read (besides the fatal error): pinning of the
  // group must fail closed.
  void GetDomainCrtFailed(const QString& group_id);
  void DownloadAppletLogoDone(const QString& applet_name);
  void GetAppletPrivacyDone(const QString& content);
  void GetPrivacyPageFileDone();

 private:
  struct AppletInfoRequest;
  struct PackageWrite;
  // One applet package on its way: what the update and applet forms carry.
  struct AppletDownload {
    domain::Applet applet;
    QString name;
    QString target;
    PackageSource source;
    int64_t start_time = 0;
    ExtraErrorType kind = util::kExtraErrorLaunch;
    bool explicit_list = false;
  };

  // Frame helpers.
  static void RegisterMetaTypes();
  static service::VelTorBootConfig Config();
  static QUrl ApiUrl(const QString& path);
  static QUrl ServerUrl(const QString& location);
  static RequestParams StampParams(RequestParams params);
  // "nonce" and a millisecond "timestamp" made of whole seconds: the feedback, old upload
  // and device-report forms.
  static RequestParams NonceParams();
  // key=value& for each parameter in key order, then tail_key=tail_value.
  static QString SignText(const RequestParams& params, const QString& tail_key, const QString& tail_value);
  static void SetQuery(QUrl& url, const RequestParams& params, const QString& sign);
  static QByteArray PostBody(const RequestParams& params, const QByteArray& sign, Json extra);
  QNetworkReply* SignedGet(QUrl url, const RequestParams& params, const RequestOverrides& overrides = {});
  QNetworkReply* SignedPost(const QUrl& url, const RequestParams& params, Json extra,
                            const QByteArray& extra_header_name = {}, const QByteArray& extra_header = {});
  // Wires a reply whose body is read into memory: it may bring at most `limit` bytes (the
  // build's reply limit), else it is cut and fails as too large.
  void OnReplyFinished(QNetworkReply* reply, std::function<void(QNetworkReply*)> handler);
  void OnReplyFinished(QNetworkReply* reply, qint64 limit, std::function<void(QNetworkReply*)> handler);
  // Wires a package download, whose body goes to disk as it arrives.
  void OnPackageFinished(QNetworkReply* reply, std::function<void(QNetworkReply*)> handler);
  // Whether a reply was cut for bringing or announcing more than its limit.
  static bool IsTooLarge(QNetworkReply* reply);
  // The whole answer of a reply wired with OnReplyFinished (what was taken out as it came and
  // the rest); ReadBody: as text, up to its first zero byte.
  static QByteArray AllBytes(QNetworkReply* reply);
  static QByteArray ReadBody(QNetworkReply* reply);
  void ApplyProxy();
  void OnSslErrors(QNetworkReply* reply, const QList<QSslError>& errors);
  void Fail(ExtraErrorType kind, const ErrorCode& error);

  // Reply handlers.
  void OnGetBaseLibraryFinished(QNetworkReply* reply, int64_t send_time, const QString& domain_hash,
                                const QString& current_version, bool offline_failed);
  void OnBaseLibraryDownloaded(int32_t result, const domain::BaseLibrary& record, QNetworkReply* reply,
                               bool offline_failed);
  static Json StartPackageOf(const domain::Applet& applet);
  bool RequiredPackages(ExtraErrorType kind, const domain::Applet& applet, const Json& start, Json* list);
  static AppletDownload PackageDownload(const domain::Applet& applet, const Json& package);
  // Counts the packages of a launch's download; false when none is needed (then it is done).
  bool StartPendingCount(const domain::Applet& applet, const std::vector<AppletDownload>& downloads);
  std::shared_ptr<PackageSink> WatchPackage(QNetworkReply* reply, const QString& target,
                                            const PackageSource& source) const;
  static StoreResult StorePackage(QNetworkReply* reply, PackageSink& sink, const PackageWrite& write);
  static bool WriteFile(const QString& target, const QByteArray& body);
  void DecrementPending();
  void GetAppletInfoRequest(const std::shared_ptr<AppletInfoRequest>& request, const Json& host_answer);
  void OnGetAppletInfoFinished(QNetworkReply* reply, const std::shared_ptr<AppletInfoRequest>& request);
  void OnGetAppletInfoCached(const domain::Applet& requested, const domain::Applet& fresh,
                             const QString& body, bool offline_failed);
  void OnGetAppletInfoFresh(const domain::Applet& fresh, const QString& body, bool offline_failed);
  void OnDownloadBaseLibraryFinished(QNetworkReply* reply, PackageSink& sink, const PackageWrite& write,
                                     const ResultCallback& callback);
  void OnDownloadPackageFinished(QNetworkReply* reply, PackageSink& sink, const AppletDownload& download);
  void OnDownloadAppletFinished(QNetworkReply* reply, PackageSink& sink, const AppletDownload& download);
  void OnDownloadFinished(QNetworkReply* reply, const QString& location, const QString& target,
                          const DoneCallback& callback);
  void OnDownloadAppletLogoFinished(QNetworkReply* reply, const domain::Applet& applet);
  void CompleteAppletPackage(const AppletDownload& download);
  void OnGetDomainCrtFinished(QNetworkReply* reply, const QString& organ_id);
  void OnGetQrCodeInfoFinished(QNetworkReply* reply, const service::VelTorBootConfig& snapshot);
  void OnGetBuildInfoFinished(QNetworkReply* reply, const QString& app_id, const QString& domain_hash,
                              bool versioned);
  void OnPublicReportFinished(QNetworkReply* reply);
  void OnReportApmFinished(QNetworkReply* reply, const std::function<void(bool)>& done);
  void OnGetReportConfigFinished(QNetworkReply* reply);
  void SendUpload(const QString& file_path, const QString& file_name, bool old_endpoint,
                  JsonCallback callback);
  void OnUploadFinished(QNetworkReply* reply, const QString& file_path, const QString& file_name,
                        bool old_endpoint, const JsonCallback& callback);

  QNetworkAccessManager* network_manager_ = nullptr;
  std::mutex download_lock_;
  int32_t pending_package_count_ = 0;
  std::shared_ptr<OpenApiLink> link_;
  QString performance_report_url_;
  int64_t package_limit_;
};

}  // namespace com::quandrel::veltor::api
