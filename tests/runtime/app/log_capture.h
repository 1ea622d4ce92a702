/*
 * Hooks Qt's process-wide message handler and gathers what passes through it for a test to query.
 * The handler is a plain function with no context argument, so the live object is published
 * through a static pointer, set before the handler is installed and cleared after the earlier one
 * is back.
 */
#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QtGlobal>
#include <string>
#include <vector>

// Collects "category|message" of every Qt message while it lives.
class LogCapture {
 public:
  LogCapture() {
    Current() = this;
    previous_ = qInstallMessageHandler(&LogCapture::Handle);
  }
  ~LogCapture() {
    qInstallMessageHandler(previous_);
    Current() = nullptr;
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const {
    QMutexLocker lock(&mutex_);
    return lines_;
  }
  bool Contains(const std::string& line) const {
    // Searches a copy taken under the lock; a line must match in full, category included.
    for (const auto& l : lines()) {
      if (l == line) return true;
    }
    return false;
  }

 private:
  static LogCapture*& Current() {
    static LogCapture* current = nullptr;
    return current;
  }
  static void Handle(QtMsgType, const QMessageLogContext& context, const QString& message) {
    LogCapture* self = Current();
    if (self == nullptr) return;
    QMutexLocker lock(&self->mutex_);
    self->lines_.push_back(std::string(context.category ? context.category : "") + "|" + message.toStdString());
  }

  QtMessageHandler previous_ = nullptr;
  mutable QMutex mutex_;
  std::vector<std::string> lines_;
};
