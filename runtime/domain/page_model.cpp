/*
 * Builds the view record, joins its path and query, and numbers views for the process.
 */
#include "domain/page_model.h"

#include <mutex>
#include <utility>

namespace com::quandrel::veltor::domain {

PageModel::PageModel(int64_t id, QString path, QString url, QString open_type, QString query, PageType kind)
    : kind(kind), id(id), path(std::move(path)), url(std::move(url)), openType(std::move(open_type)),
      query(std::move(query)) {}

QString PageModel::FullPath() const { return query.isEmpty() ? path : path + QLatin1Char('?') + query; }

void PageModel::RegisterMetaType() { qRegisterMetaType<PageModel>("PageModel"); }

int64_t NextViewId() {
  static std::mutex mutex;
  static int64_t next = 100000000;
  std::lock_guard<std::mutex> lock(mutex);
  // Read and increment happen under one lock, so two threads cannot get the same id: the first
  // call returns 100000000, the second 100000001.
  return next++;
}

}  // namespace com::quandrel::veltor::domain
