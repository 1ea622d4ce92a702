#pragma once

#include <QObject>
#include <QString>
#include <QThread>
#include <cstdint>
#include <vector>

// Stands in for the service page: records what reaches its subscribe slot, by name.
class ServicePageRecorder : public QObject {
  Q_OBJECT

 public:
  struct Event {
    QString name;
    QString json;
    int64_t view_id;
  };
  std::vector<Event> events;
  QThread* thread = nullptr;

 signals:
  void Received();

 public slots:
  void CallServiceSubscribeHandler(const QString& name, const QString& json, int64_t view_id) {
    events.push_back({name, json, view_id});
    thread = QThread::currentThread();
    emit Received();
  }
};
