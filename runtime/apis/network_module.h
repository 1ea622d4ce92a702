#pragma once

#include <QString>
#include <vector>

#include "apis/api_module.h"

namespace com::quandrel::veltor::service {

// The HTTP APIs. A call whose arguments carry a "url" passes only when the URL's origin is
// on none of the applet's black-listed patterns and on one of its white-listed ones (a
// temporary applet skips the lists); then it goes to the network services, which answer.
class NetworkModule : public ApiModule {
 public:
  using ApiModule::ApiModule;
  QStringList GetApis() const override;
  void Invoke(domain::VelTorBridgeModel& request, nlohmann::json* sync_result) override;

  // Whether a pattern of the list matches either origin as a whole. A pattern is a regular
  // expression in which "." is a literal dot and "*" any text, compared without case; ".*"
  // alone matches everything; a pattern that does not compile is skipped.
  static bool MatchDomainList(const QString& origin_with_port, const QString& origin_without_port,
                              const std::vector<QString>& patterns);

  // The reason to refuse the URL, empty when it may be fetched.
  static QString DomainCheck(const QString& url);
  // DomainCheck of the "url" of call arguments that hold one (of any type: read as text);
  // empty for arguments without one.
  static QString ArgumentsRefusal(const nlohmann::json& params);

 private:
  static void HandOn(const domain::VelTorBridgeModel& request, const nlohmann::json& params);
};

}  // namespace com::quandrel::veltor::service
