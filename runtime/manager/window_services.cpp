#include "manager/window_services.h"

namespace com::quandrel::veltor::manager {

WindowServices& WindowServices::Get() {
  static WindowServices services;
  return services;
}

}  // namespace com::quandrel::veltor::manager
