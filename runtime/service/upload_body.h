#pragma once

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>

class QFile;
class QHttpMultiPart;
class QObject;

namespace com::quandrel::veltor::service {

// The multipart form body of an upload: an optional first part with the compact JSON of
// "formData" (Content-Type application/x-www-form-urlencoded, no Content-Disposition),
// then the file part, streamed from the open file.
class UploadBody {
 public:
  // form-data; name="<name>"; filename="<file name>" with '"' and '\' escaped; false when
  // either text holds CR, LF or NUL, which no header may carry.
  static bool ContentDisposition(const QString& name, const QString& file_name, QByteArray* header);
  // The body, a child of parent; the file becomes its child. Null when the disposition
  // cannot be built.
  static QHttpMultiPart* Build(const nlohmann::json& form_data, const QString& name, const QString& file_name,
                               QFile* file, QObject* parent);
};

}  // namespace com::quandrel::veltor::service
