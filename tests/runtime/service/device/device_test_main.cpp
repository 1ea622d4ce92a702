// One application object for every test of a binary, with the built-in translation table as
// the program installs it, and a data root of its own: the runtime never touches the real one.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include "app/translate_service.h"

int main(int argc, char** argv) {
  QTemporaryDir data_home;
  qputenv("XDG_DATA_HOME", data_home.path().toUtf8());
  QApplication app(argc, argv);
  using com::quandrel::veltor::util::TranslateService;
  TranslateService translator;
  if (translator.Load(TranslateService::kBuiltInLanguage, TranslateService::kBuiltInFolder)) {
    QCoreApplication::installTranslator(&translator);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
