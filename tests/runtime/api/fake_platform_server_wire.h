// Test helper: a platform request written byte for byte (header order, query order, body
// bytes, multipart framing), signed the way the runtime signs it, and sent over a plain
// socket, so that a test can break exactly one rule of the stand-in server at a time.
#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QMap>
#include <QString>
#include <QTcpSocket>
#include <QUrl>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "api/veltor_open_api.h"

namespace com::quandrel::veltor::test::wire {

using nlohmann::json;
using Pairs = std::vector<std::pair<QByteArray, QByteArray>>;

inline constexpr char kApiKey[] = "a0b1c2d3e4f5a6b7c8d9e0f1a2b3c4d5e6f7a8b9c0d1e2f3a4b5c6d7e8f9a0b1";

struct Part {
  Pairs headers;
  QByteArray content;
};

// How the request is signed: the store secret over the query or over body members, the
// client key over nonce and timestamp, or the body digest of the device report.
enum class Form { kQuery, kBody, kApiKey, kDevice, kNone };

struct Request {
  QByteArray method = "GET";
  QByteArray path;
  Pairs query;  // without "sign"; signed in key order, sent in this order
  Pairs unsent;  // signed but not sent (the QR request's info id)
  Pairs headers;
  json body;                          // a JSON body, written compactly with sorted keys
  std::vector<std::string> signed_members;  // the body members a kBody signature covers
  std::vector<Part> parts;            // a multipart body
  QByteArray boundary = "boundary_.oOo._test";
  bool closing_boundary = true;
  QByteArray raw_body;                // when set, sent instead of body or parts
  Form form = Form::kQuery;
  QString secret = "test-secret";
  bool sm3 = true;  // digest of the store-secret signature

  void SetHeader(const QByteArray& name, const QByteArray& value) {
    for (auto& [k, v] : headers) {
      if (k.compare(name, Qt::CaseInsensitive) == 0) {
        v = value;
        return;
      }
    }
    headers.emplace_back(name, value);
  }
  void RemoveHeader(const QByteArray& name) {
    headers.erase(std::remove_if(headers.begin(), headers.end(),
                                 [&](const auto& kv) { return kv.first.compare(name, Qt::CaseInsensitive) == 0; }),
                  headers.end());
  }
  void SetQuery(const QByteArray& name, const QByteArray& value) {
    for (auto& [k, v] : query) {
      if (k == name) {
        v = value;
        return;
      }
    }
    query.emplace_back(name, value);
  }
  void RemoveQuery(const QByteArray& name) {
    query.erase(std::remove_if(query.begin(), query.end(), [&](const auto& kv) { return kv.first == name; }),
                query.end());
  }
};

inline QByteArray Seconds() { return QByteArray::number(QDateTime::currentSecsSinceEpoch()); }
inline QByteArray Millis() { return QByteArray::number(QDateTime::currentSecsSinceEpoch() * 1000); }
inline QByteArray NewUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1(); }

inline QString Sm3(const QByteArray& bytes) { return api::VeltorOpenApi::SmDigest(QString::fromUtf8(bytes)); }

// key=value& for every parameter in key order, then the tail.
inline QByteArray SignText(const QMap<QString, QString>& params, const QString& tail) {
  QString text;
  for (auto it = params.cbegin(); it != params.cend(); ++it) text += it.key() + "=" + it.value() + "&";
  return (text + tail).toUtf8();
}

inline QMap<QString, QString> SignedParams(const Request& r) {
  QMap<QString, QString> params;
  if (r.form == Form::kBody) {
    for (const auto& key : r.signed_members) {
      const auto& value = r.body.contains(key) ? r.body[key] : json();
      params[QString::fromStdString(key)] =
          QString::fromStdString(value.is_string() ? value.get<std::string>() : value.dump());
    }
  } else {
    for (const auto& [k, v] : r.query) params[QString::fromUtf8(k)] = QString::fromUtf8(v);
  }
  for (const auto& [k, v] : r.unsent) params[QString::fromUtf8(k)] = QString::fromUtf8(v);
  return params;
}

inline QByteArray BodyBytes(const Request& r) {
  if (!r.raw_body.isNull()) return r.raw_body;
  if (!r.parts.empty()) {
    QByteArray out;
    for (const auto& part : r.parts) {
      out += "--" + r.boundary + "\r\n";
      for (const auto& [k, v] : part.headers) out += k + ": " + v + "\r\n";
      out += "\r\n" + part.content + "\r\n";
    }
    if (r.closing_boundary) out += "--" + r.boundary + "--\r\n";
    return out;
  }
  return r.body.is_null() ? QByteArray() : QByteArray::fromStdString(r.body.dump());
}

inline QByteArray Signature(const Request& r) {
  const auto params = SignedParams(r);
  switch (r.form) {
    case Form::kApiKey:
      return QCryptographicHash::hash(SignText(params, QStringLiteral("apiKey=") + kApiKey), QCryptographicHash::Md5)
          .toHex()
          .toUpper();
    case Form::kDevice:
      return Sm3(SignText(params, "apiKey=" + Sm3(BodyBytes(r)).toUpper())).toUpper().toLatin1();
    case Form::kNone:
      return {};
    default: {
      const QByteArray text = SignText(params, "secret=" + r.secret);
      return r.sm3 ? Sm3(text).toUpper().toLatin1()
                   : QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex().toUpper();
    }
  }
}

// Adds the signature where the form puts it: the last query item, or the body's "sign".
inline void Sign(Request& r) {
  if (r.form == Form::kNone) return;
  const QByteArray sign = Signature(r);
  if (r.form == Form::kBody) {
    r.body["sign"] = sign.toStdString();
  } else {
    r.query.emplace_back("sign", sign);
  }
}

inline QByteArray Serialize(const Request& r, quint16 port) {
  QByteArray target = r.path;
  for (size_t i = 0; i < r.query.size(); ++i) {
    target += (i == 0 && !r.path.contains('?') ? "?" : "&") + QUrl::toPercentEncoding(QString::fromUtf8(r.query[i].first)) + "=" +
              QUrl::toPercentEncoding(QString::fromUtf8(r.query[i].second));
  }
  const QByteArray body = BodyBytes(r);
  QByteArray out = r.method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
  for (const auto& [k, v] : r.headers) out += k + ": " + v + "\r\n";
  if (!body.isEmpty() || r.method == "POST") out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
  return out + "Connection: close\r\n\r\n" + body;
}

struct Reply {
  int status = 0;
  json body;
};

// Sends the bytes and reads one reply; status 0 when none came within the time limit.
inline Reply Exchange(quint16 port, const QByteArray& bytes, int timeout_ms = 20000) {
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, port);
  if (!socket.waitForConnected(timeout_ms)) return {};
  socket.write(bytes);
  QDeadlineTimer deadline(timeout_ms);
  QByteArray data;
  int head_end = -1;
  qint64 length = -1;
  while (!deadline.hasExpired()) {
    if (head_end < 0 && (head_end = data.indexOf("\r\n\r\n")) >= 0) {
      for (const auto& line : data.left(head_end).split('\n')) {
        if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
      }
    }
    if (head_end >= 0 && length >= 0 && data.size() >= head_end + 4 + length) break;
    if (!socket.waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())))) {
      if (socket.state() != QAbstractSocket::ConnectedState) break;
      continue;
    }
    data += socket.readAll();
  }
  Reply reply;
  const QList<QByteArray> status_line = data.left(data.indexOf("\r\n")).split(' ');
  if (status_line.size() >= 2) reply.status = status_line[1].toInt();
  if (head_end >= 0) reply.body = json::parse(data.mid(head_end + 4).toStdString(), nullptr, false);
  return reply;
}

inline Reply Send(Request r, quint16 port) {
  Sign(r);
  return Exchange(port, Serialize(r, port));
}

}  // namespace com::quandrel::veltor::test::wire
