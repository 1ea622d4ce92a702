#include "apis/crypto_module.h"

#include "app/sealed_text.h"
#include "domain/json_util.h"

namespace com::quandrel::veltor::service {

namespace JsonUtil = util::JsonUtil;

QStringList CryptoModule::GetApis() const { return {QStringLiteral("sm4Encrypt")}; }

void CryptoModule::Invoke(domain::VelTorBridgeModel& request, nlohmann::json* /*sync_result*/) {
  if (request.C != QLatin1String("sm4Encrypt")) return;
  const std::string plain = JsonUtil::GetStdString(Params(request), "plainText");
  // The codec seals nothing for an empty text, so there is no sealed text to answer.
  if (plain.empty()) return Fail(request, QStringLiteral("plainText is empty"));
  const QByteArray sealed = util::SealedText::SealContent(QByteArray::fromStdString(plain));
  if (sealed.isEmpty()) return Fail(request, QStringLiteral("encrypt failed"));
  Answer(request, util::ApiResult::Success({{"result", sealed.toStdString()}}));
}

}  // namespace com::quandrel::veltor::service
