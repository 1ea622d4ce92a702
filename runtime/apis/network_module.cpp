/*
 * Checks the URL of an HTTP call against the applet's domain lists and then passes the call to the
 * network services found in the module seams. Invoke reads the arguments once, and
 * ArgumentsRefusal and HandOn both work on that copy, so the URL that was checked is the one
 * handed on. DomainCheck also works alone, on a bare URL.
 */
#include "apis/network_module.h"

#include <QRegularExpression>
#include <QUrl>

#include "apis/api_seams.h"
#include "apis/network_requests.h"
#include "app/veltor_service.h"
#include "domain/json_util.h"
#include "domain/log_category.h"

namespace com::quandrel::veltor::service {

namespace {

// "." is a literal dot, "*" any text; every other character keeps its meaning.
QString PatternExpression(const QString& pattern) {
  // For example, "*.example.com" becomes ".*\.example\.com". A character adds at most two, so the
  // reserved size is enough.
  QString expression;
  expression.reserve(pattern.size() * 2);
  for (const QChar c : pattern) {
    if (c == QLatin1Char('.')) {
      expression += QStringLiteral("\\.");
    } else if (c == QLatin1Char('*')) {
      expression += QStringLiteral(".*");
    } else {
      expression += c;
    }
  }
  // Anchoring makes the pattern cover the whole origin; without it, "example.com" would also match
  // inside a longer host.
  return QRegularExpression::anchoredPattern(expression);
}

}  // namespace

QStringList NetworkModule::GetApis() const {
  return {QStringLiteral("request"), QStringLiteral("taskAbort"), QStringLiteral("downloadFile"),
          QStringLiteral("uploadFile"), QStringLiteral("getNetworkType")};
}

bool NetworkModule::MatchDomainList(const QString& origin_with_port, const QString& origin_without_port,
                                    const std::vector<QString>& patterns) {
  for (const QString& pattern : patterns) {
    // Needs its own test: PatternExpression would turn ".*" into "\..*", which matches only text
    // that starts with a dot.
    if (pattern == QLatin1String(".*")) return true;
    // Matched without recursion on the subject, whatever the URL's length.
    const QRegularExpression expression(PatternExpression(pattern), QRegularExpression::CaseInsensitiveOption);
    if (!expression.isValid()) continue;
    if (expression.match(origin_with_port).hasMatch() || expression.match(origin_without_port).hasMatch()) {
      return true;
    }
  }
  return false;
}

QString NetworkModule::DomainCheck(const QString& url) {
  VelTorService& service = VelTorService::GetInstance();
  if (service.GetConfig().GetQrType() == QLatin1String("temporary")) return QString();
  const QUrl parsed(url, QUrl::TolerantMode);
  // Only scheme and host are kept, so path and query play no part in the match.
  const QString without_port = parsed.scheme() + QStringLiteral("://") + parsed.host(QUrl::FullyDecoded);
  const QString with_port =
      parsed.port() == -1 ? without_port : without_port + QLatin1Char(':') + QString::number(parsed.port());
  const domain::Applet& applet = service.applet_;
  // The blacklist comes first, so an origin on both lists is refused. An empty whitelist matches
  // nothing and therefore refuses every origin that gets that far.
  if (MatchDomainList(with_port, without_port, applet.domainBlacklist)) {
    VT_LOG(Error).noquote() << "Url " + with_port + " matches blacklist!";
    return QStringLiteral("url in blacklist");
  }
  if (MatchDomainList(with_port, without_port, applet.domainWhitelist)) return QString();
  VT_LOG(Error).noquote() << "Url " + with_port + " not in whitelist!";
  return QStringLiteral("url not in domain list");
}

QString NetworkModule::ArgumentsRefusal(const nlohmann::json& params) {
  // Calls that carry no "url" pass unchecked, as an abort by task id does.
  if (!params.is_object() || !params.contains("url")) return QString();
  return DomainCheck(util::JsonUtil::GetQString(params, "url"));
}

void NetworkModule::Invoke(domain::VelTorBridgeModel& request, nlohmann::json* /*sync_result*/) {
  const nlohmann::json params = Params(request);
  const QString refusal = ArgumentsRefusal(params);
  if (!refusal.isEmpty()) return Fail(request, refusal);
  HandOn(request, params);
}

void NetworkModule::HandOn(const domain::VelTorBridgeModel& request, const nlohmann::json& params) {
  const QString& name = request.C;
  NetworkRequests* network = ApiSeams::Get().network;
  if (network == nullptr) {
    // An abort has no answer of its own, so it is dropped silently; the other calls must fail here
    // or their callers would wait for nothing.
    if (name != QLatin1String("taskAbort")) Fail(request, QStringLiteral("network service unavailable"));
    return;
  }
  const domain::Applet& applet = VelTorService::GetInstance().applet_;
  if (name == QLatin1String("request")) {
    network->Request(params, applet.groupId, request.callbacks);
  } else if (name == QLatin1String("taskAbort")) {
    network->TaskAbort(params);
  } else if (name == QLatin1String("downloadFile")) {
    network->Download(params, applet, request.callbacks);
  } else if (name == QLatin1String("uploadFile")) {
    network->Upload(params, request.callbacks);
  } else if (name == QLatin1String("getNetworkType")) {
    // The one task that returns its result directly; the others take the callbacks along or, for
    // an abort, answer nothing.
    Answer(request, network->GetNetworkType(params));
  }
}

}  // namespace com::quandrel::veltor::service
