// The API tests run in one process with a Qt application (screens for the system values), a
// data root of their own and the database opened once.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include "api_test_support.h"
#include "storage/database_manager.h"

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  veltor_test::ConfigScope scope;
  com::quandrel::veltor::service::DatabaseManager::GetInstance().Open();
  return RUN_ALL_TESTS();
}
