#pragma once

#include <QNetworkProxy>
#include <QString>

namespace com::quandrel::veltor::api {

// The proxy that the launch settings ask for: "net_proxy" names the type ("DefaultProxy",
// "Socks5Proxy", "NoProxy", "HttpProxy", "HttpCachingProxy", "FtpCachingProxy"; any other
// text gives the application's default proxy) and, for the SOCKS5 and HTTP types only,
// "net_proxy_settings" is JSON with "host_name", "port", "user" and "password"; a member
// that is missing or of another type is left out. The settings hold a password: callers log
// the type number at most, never the settings.
QNetworkProxy NetworkProxyFromSettings(const QString& net_proxy, const QString& net_proxy_settings);

}  // namespace com::quandrel::veltor::api
