#pragma once

#include <QMap>
#include <QString>

namespace com::quandrel::veltor::api {

// The parameters one request signs and sends, ordered by the keys' UTF-16 code units.
using RequestParams = QMap<QString, QString>;

// Per-request replacements of the configured identity: "appkey" for the header
// "zeb-sdk-key", "secret" for the signature. Only a request made for another store sets them.
using RequestOverrides = QMap<QString, QString>;

}  // namespace com::quandrel::veltor::api
