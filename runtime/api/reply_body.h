#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

namespace com::quandrel::veltor::api {

// The part of a reply's answer already taken out of the network layer, kept beside the reply
// (as its child) until the reply's handler reads the whole answer. Taking the answer out as it
// comes keeps the network layer from reading far ahead of the client.
class ReplyBody : public QObject {
 public:
  explicit ReplyBody(QObject* reply) : QObject(reply) { setObjectName(Name()); }

  // The reply's body holder; null when it has none.
  static ReplyBody* Of(const QObject* reply) {
    return static_cast<ReplyBody*>(reply->findChild<QObject*>(Name(), Qt::FindDirectChildrenOnly));
  }

  QByteArray bytes;

  // How far the network layer reads ahead of what the client has taken of an answer.
  static constexpr qint64 kReadAhead = 256 * 1024;

 private:
  static QString Name() { return QStringLiteral("veltorReplyBody"); }
};

}  // namespace com::quandrel::veltor::api
