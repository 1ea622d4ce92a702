/*
 * Turns two launch settings into a QNetworkProxy: the name picks the type from a table, and for
 * two of the types a JSON text supplies host, port and login.
 */
#include "api/network_proxy.h"

#include <utility>

#include "domain/json_util.h"

namespace com::quandrel::veltor::api {

namespace JsonUtil = util::JsonUtil;

namespace {

QNetworkProxy::ProxyType ProxyTypeOf(const QString& name) {
  static const std::pair<const char*, QNetworkProxy::ProxyType> kTypes[] = {
      {"DefaultProxy", QNetworkProxy::DefaultProxy},         {"Socks5Proxy", QNetworkProxy::Socks5Proxy},
      {"NoProxy", QNetworkProxy::NoProxy},                   {"HttpProxy", QNetworkProxy::HttpProxy},
      {"HttpCachingProxy", QNetworkProxy::HttpCachingProxy}, {"FtpCachingProxy", QNetworkProxy::FtpCachingProxy},
  };
  // The comparison is exact and case-sensitive, so "socks5proxy" matches no row and ends as
  // DefaultProxy.
  for (const auto& [text, type] : kTypes) {
    if (name == QLatin1String(text)) return type;
  }
  return QNetworkProxy::DefaultProxy;
}

}  // namespace

QNetworkProxy NetworkProxyFromSettings(const QString& net_proxy, const QString& net_proxy_settings) {
  QNetworkProxy proxy;
  proxy.setType(ProxyTypeOf(net_proxy));
  if ((proxy.type() == QNetworkProxy::Socks5Proxy || proxy.type() == QNetworkProxy::HttpProxy) &&
      !net_proxy_settings.isEmpty()) {
    const auto json = JsonUtil::Parse(net_proxy_settings.toStdString());
    // Each member is tested on its own, so JSON with just "host_name" and "port" sets those two
    // and leaves user and password as the new proxy object had them.
    if (json.contains("host_name")) proxy.setHostName(JsonUtil::GetQString(json, "host_name"));
    if (json.contains("port")) proxy.setPort(static_cast<quint16>(JsonUtil::GetInt64(json, "port", 0)));
    if (json.contains("user")) proxy.setUser(JsonUtil::GetQString(json, "user"));
    if (json.contains("password")) proxy.setPassword(JsonUtil::GetQString(json, "password"));
  }
  return proxy;
}

}  // namespace com::quandrel::veltor::api
