#pragma once

#include <QMetaType>
#include <QString>

#include <vector>

namespace com::quandrel::veltor::api {

// One pinned domain as the platform server publishes it for an organisation.
struct DomainCrt {
  QString domain;
  QString crt;  // sealed text; the pinning check opens it
  bool expired = false;
  QString group_id;
};

using DomainCrtList = std::vector<DomainCrt>;

}  // namespace com::quandrel::veltor::api

Q_DECLARE_METATYPE(com::quandrel::veltor::api::DomainCrt)
Q_DECLARE_METATYPE(com::quandrel::veltor::api::DomainCrtList)
