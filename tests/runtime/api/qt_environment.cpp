// Gives every test of the binary one QCoreApplication, so that replies, timers and
// QSignalSpy::wait have an event loop, and the built-in translation table, as the program
// installs it at start. Tests that need widgets bring their own.
#include <QCoreApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include "app/translate_service.h"

namespace {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // The data root lives in a temporary XDG_DATA_HOME for the whole binary.
    data_home_ = std::make_unique<QTemporaryDir>();
    qputenv("XDG_DATA_HOME", data_home_->path().toUtf8());
    static int argc = 1;
    static char name[] = "veltor_test";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QCoreApplication>(argc, argv);
    translator_ = std::make_unique<com::quandrel::veltor::util::TranslateService>();
    using com::quandrel::veltor::util::TranslateService;
    if (translator_->Load(TranslateService::kBuiltInLanguage, TranslateService::kBuiltInFolder)) {
      QCoreApplication::installTranslator(translator_.get());
    }
  }
  void TearDown() override {
    translator_.reset();
    app_.reset();
    data_home_.reset();
  }

 private:
  std::unique_ptr<QTemporaryDir> data_home_;
  std::unique_ptr<QCoreApplication> app_;
  std::unique_ptr<com::quandrel::veltor::util::TranslateService> translator_;
};

[[maybe_unused]] auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace
