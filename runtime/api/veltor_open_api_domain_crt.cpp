// Domain certificates of an organisation: the sealed list that certificate pinning uses.
#include <QNetworkReply>

#include <vector>

#include "api/veltor_open_api.h"
#include "domain/json_util.h"
#include "domain/log_category.h"
#include "veltor_sdkcore_runtime.h"

namespace com::quandrel::veltor::api {

namespace JsonUtil = util::JsonUtil;

namespace {

// Opens text sealed with the general key; false when the codec refuses it.
bool OpenGeneral(const QString& sealed, std::string* text) {
  const QByteArray input = sealed.toUtf8();
  if (input.isEmpty()) return false;
  std::vector<char> out(static_cast<size_t>(input.size()) * 2 + 100, '\0');
  uint32_t len = static_cast<uint32_t>(out.size());
  if (vt_sdkcore_decode(input.constData(), static_cast<uint32_t>(input.size()), out.data(), &len) != 0) return false;
  text->assign(out.data(), len);
  return true;
}

// The elements of "domains": those of an array, the member values of an object, or one value.
std::vector<VeltorOpenApi::Json> Elements(const VeltorOpenApi::Json& value) {
  if (value.is_array() || value.is_object()) return {value.begin(), value.end()};
  if (value.is_null()) return {};
  return {value};
}

}  // namespace

void VeltorOpenApi::GetDomainCrt(const QString& organ_id) {
  const auto params = StampParams({{"organId", organ_id}});
  const Json extra{{"validateDomainCrt", Json::object()}, {"confList", Json::array()}, {"exp", Json::object()}};
  OnReplyFinished(SignedPost(ApiUrl("/runtime/domain/crt"), params, extra),
                  [this, organ_id](QNetworkReply* reply) { OnGetDomainCrtFinished(reply, organ_id); });
}

void VeltorOpenApi::OnGetDomainCrtFinished(QNetworkReply* reply, const QString& organ_id) {
  if (reply->error() != QNetworkReply::NoError) {
    Fail(util::kExtraErrorSide, HandleOpenApiError(reply));
    emit GetDomainCrtFailed(organ_id);
    return;
  }
  const auto body = JsonUtil::Parse(ReadBody(reply).toStdString());
  std::string opened;
  const auto list = OpenGeneral(JsonUtil::GetQString(body, "data"), &opened)
                        ? JsonUtil::Parse(opened)
                        : Json(nullptr);
  if (!list.is_object() || !list.contains("domains")) {
    // An unreadable list must not switch pinning off: the request fails instead.
    VT_LOG(Error).noquote() << "GetDomainCrt: the certificate list cannot be read";
    Fail(util::kExtraErrorSide,
         ErrorCode{"VZ_SERVICE_EXCEPTION", QString::fromUtf8("服务不可用"), QString::fromUtf8("证书列表无法解析"), "29999"});
    emit GetDomainCrtFailed(organ_id);
    return;
  }
  DomainCrtList crts;
  for (const auto& element : Elements(list["domains"])) {
    crts.push_back(DomainCrt{JsonUtil::GetQString(element, "domain"), JsonUtil::GetQString(element, "crt"),
                             JsonUtil::GetBool(element, "expired", false), organ_id});
  }
  emit GetDomainCrtDone(organ_id, crts);
}

}  // namespace com::quandrel::veltor::api
