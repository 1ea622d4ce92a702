// A second runtime for the concurrent-download test: fetches the base library from the
// stand-in platform server at the URL given on the command line, rounds times in a row,
// into the data root that XDG_DATA_HOME names, and prints one line per round ("stored" or
// "failed <code> <message>"). Exits 0 when every round stored the package.
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

#include "api/veltor_open_api.h"
#include "app/translate_service.h"
#include "storage/database_manager.h"
#include "test_config.h"

namespace api = com::quandrel::veltor::api;
namespace util = com::quandrel::veltor::util;

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <server url> <rounds>\n", argv[0]);
    return 2;
  }
  util::TranslateService translator;  // the "lang" header comes from the built-in table
  if (translator.Load(util::TranslateService::kBuiltInLanguage, util::TranslateService::kBuiltInFolder)) {
    QCoreApplication::installTranslator(&translator);
  }
  api::api_test::ResetTestConfig(QString::fromUtf8(argv[1]));
  com::quandrel::veltor::service::DatabaseManager::GetInstance().Open();

  const QString hash = com::quandrel::veltor::service::VelTorService::GetInstance().GetConfig().domain_md5_;
  int rounds = std::atoi(argv[2]);
  bool all_stored = true;
  api::VeltorOpenApi client;
  auto next = [&] {
    if (rounds-- > 0) {
      client.GetBaseLibrary(hash, QString(), false);
    } else {
      app.exit(all_stored ? 0 : 1);
    }
  };
  QObject::connect(&client, &api::VeltorOpenApi::DownloadBaseLibraryDone, &app, [&] {
    std::printf("stored\n");
    next();
  }, Qt::QueuedConnection);
  QObject::connect(&client, &api::VeltorOpenApi::OpenApiFatalError, &app,
                   [&](util::ExtraErrorType, const util::ErrorCode& error) {
                     std::printf("failed %s %s\n", qPrintable(error.code), qPrintable(error.message));
                     all_stored = false;
                     next();
                   }, Qt::QueuedConnection);
  next();
  std::fflush(stdout);
  const int status = app.exec();
  std::fflush(stdout);
  return status;
}
