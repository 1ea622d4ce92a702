/*
 * Keeps one host link for the whole process behind a mutex. Get returns a shared copy, so a
 * caller's link outlives a later Set.
 */
#include "webview/host_link.h"

#include <mutex>

namespace com::quandrel::veltor::webview {
namespace {

std::mutex g_mutex;
std::shared_ptr<api::OpenApiLink> g_link;

}  // namespace

void HostLink::Set(std::shared_ptr<api::OpenApiLink> link) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_link = std::move(link);
}

std::shared_ptr<api::OpenApiLink> HostLink::Get() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_link;
}

}  // namespace com::quandrel::veltor::webview
