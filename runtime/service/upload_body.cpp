/*
 * Builds the multipart form of an upload around an open file. Build makes the disposition first
 * and creates nothing until that succeeds, so after a null result the file still belongs to the
 * caller, and after success to the body.
 */
#include "service/upload_body.h"

#include <QFile>
#include <QHttpMultiPart>
#include <QHttpPart>

#include "app/header_rules.h"
#include "domain/json_util.h"

namespace com::quandrel::veltor::service {

namespace {

QByteArray Quoted(const QString& text) {
  QByteArray bytes = text.toUtf8();
  // Backslashes go first; otherwise those added for the quotes would be doubled too.
  bytes.replace('\\', "\\\\");
  bytes.replace('"', "\\\"");
  return bytes;
}

}  // namespace

bool UploadBody::ContentDisposition(const QString& name, const QString& file_name, QByteArray* header) {
  // Both texts go in at once, so neither can hold a place-holder for the other.
  const QByteArray value = "form-data; name=\"" + Quoted(name) + "\"; filename=\"" + Quoted(file_name) + "\"";
  if (!HeaderRules::IsSafeValue(value)) return false;
  *header = value;
  return true;
}

QHttpMultiPart* UploadBody::Build(const nlohmann::json& form_data, const QString& name, const QString& file_name,
                                  QFile* file, QObject* parent) {
  QByteArray disposition;
  if (!ContentDisposition(name, file_name, &disposition)) return nullptr;
  auto* body = new QHttpMultiPart(QHttpMultiPart::FormDataType, parent);
  // Form data that is not an object is left out without an error.
  if (form_data.is_object()) {
    QHttpPart form;
    form.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    form.setBody(QByteArray::fromStdString(util::JsonUtil::DumpStd(form_data)));
    body->append(form);
  }
  QHttpPart part;
  part.setRawHeader("Content-Disposition", disposition);
  part.setRawHeader("Content-Length", QByteArray::number(file->size()));
  part.setBodyDevice(file);
  // setBodyDevice takes no ownership, so the parent link keeps the file alive as long as the body
  // that reads it.
  file->setParent(body);
  body->append(part);
  return body;
}

}  // namespace com::quandrel::veltor::service
