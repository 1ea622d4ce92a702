/*
 * Checks who started a request, lets a fresh SchemeResourceHandler resolve the address, and
 * replies with its bytes from a memory buffer. Each path ends the job exactly once, by fail or by
 * reply.
 */
#include "webview/scheme_handler_factory.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>

#include "app/veltor_service.h"
#include "domain/log_category.h"
#include "webview/scheme_resource_handler.h"
#include "webview/url_schemes.h"

namespace com::quandrel::veltor::webview {

void SchemeHandlerFactory::requestStarted(QWebEngineUrlRequestJob* job) {
  // Tested before the address is resolved, so a refused initiator gets the same answer whether or
  // not the file exists.
  if (!UrlSchemes::MayServe(job->initiator())) {
    VT_LOG(Warning) << "scheme request refused for" << job->initiator().toString();
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  SchemeResourceHandler handler;
  if (!handler.ProcessRequest(job->requestUrl(), service::VelTorService::GetInstance().GetH5OriginUrl(),
                              UrlSchemes::OriginHost())) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  // The engine reads the body on its own thread; the buffer belongs to the job.
  auto* body = new QBuffer(job);
  // The buffer holds the bytes itself, because `handler` is gone once this method returns.
  body->setData(handler.data());
  body->open(QIODevice::ReadOnly);
  job->reply(handler.mime_type().toUtf8(), body);
}

}  // namespace com::quandrel::veltor::webview
