/*
 * Reads a network reply's headers, status code and cookies into plain JSON values and a number; a
 * reply without headers or cookies gives null rather than an empty container.
 */
#include "service/reply_headers.h"

#include <QList>
#include <QNetworkCookie>
#include <QNetworkReply>
#include <QString>

namespace com::quandrel::veltor::service {

namespace {

// JSON text is UTF-8, so a raw byte such as 0xE9 must become the two bytes 0xC3 0xA9.
std::string Latin1(const QByteArray& bytes) { return QString::fromLatin1(bytes).toStdString(); }

}  // namespace

nlohmann::json ReplyHeaders::Object(const QNetworkReply& reply) {
  const auto pairs = reply.rawHeaderPairs();
  if (pairs.isEmpty()) return nullptr;
  nlohmann::json object = nlohmann::json::object();
  for (const auto& [name, value] : pairs) object[Latin1(name)] = Latin1(value);
  return object;
}

int ReplyHeaders::Status(const QNetworkReply& reply) {
  // Without a status attribute the invalid QVariant converts to 0.
  return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

nlohmann::json ReplyHeaders::Cookies(const QNetworkReply& reply) {
  const auto cookies = reply.header(QNetworkRequest::SetCookieHeader).value<QList<QNetworkCookie>>();
  if (cookies.isEmpty()) return nullptr;
  nlohmann::json list = nlohmann::json::array();
  for (const auto& cookie : cookies) list.push_back(Latin1(cookie.toRawForm(QNetworkCookie::Full)));
  return list;
}

}  // namespace com::quandrel::veltor::service
