#pragma once

#include <QString>

namespace com::quandrel::veltor::domain {

// The answer channel of one asynchronous bridge query. The bridge implements it; a record
// that carries it shares it (std::shared_ptr), so a receiver may answer later from a copy.
// The query is answered at most once: the first Success or Failure wins, later ones and
// any answer after the calling view is gone do nothing. Main thread only.
class RouterCallback {
 public:
  virtual ~RouterCallback() = default;
  virtual void Success(const QString& response) = 0;
  virtual void Failure(int code, const QString& message) = 0;
};

}  // namespace com::quandrel::veltor::domain
