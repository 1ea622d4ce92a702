#pragma once

// The state that one task's reply handlers share (internal to RequestService).
#include <QMetaObject>
#include <QNetworkReply>
#include <QPointer>
#include <QString>

#include <memory>

#include "service/download_file_writer.h"
#include "service/pin_guard.h"
#include "service/redirect_guard.h"
#include "service/request_service.h"

namespace com::quandrel::veltor::service {

struct RequestService::RequestTaskState {
  QPointer<QNetworkReply> reply;
  QString task_id;
  bool enable_chunked = false;
  bool chunked = false;
  QString response_type;
  Callbacks callbacks;
  std::shared_ptr<PinGuard> pin;
  std::shared_ptr<RedirectGuard> redirects;
  QMetaObject::Connection metadata;
};

struct RequestService::TransferTaskState {
  QPointer<QNetworkReply> reply;
  QString task_id;
  Callbacks callbacks;
  std::shared_ptr<PinGuard> pin;
  std::shared_ptr<RedirectGuard> redirects;
  bool headers_reported = false;
  bool upload_reported = false;
  // Downloads: the "url" and "filePath" parameters and the file being written.
  QString url;
  QString file_path;
  std::unique_ptr<DownloadFileWriter> writer;
};

// A task held back until its group's pinned certificates have arrived.
struct RequestService::WaitingTask {
  bool cancelled = false;
  std::function<void()> cancel;
};

}  // namespace com::quandrel::veltor::service
