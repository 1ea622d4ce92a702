// A download to disk from the loopback peer through RequestService ("downloadFile" with a
// target in the applet's usr folder), beside a bare QNetworkAccessManager that writes the same
// URL to a file as it arrives, in the same process: the throughput ratio of the two, and the
// resident memory above idle while a long download runs through the service.
//
//   download_bench [--size-mib N] [--memory-mib N] [--rounds N]
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/path_util.h"
#include "app/veltor_service.h"
#include "service/request_service.h"
#include "start_param_table.h"
#include "bench_stats.h"

namespace {

using com::quandrel::veltor::service::RequestService;
using com::quandrel::veltor::service::VelTorService;
using nlohmann::json;

constexpr qint64 kMiB = 1 << 20;

long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// Runs the event loop until done() holds, sampling the resident size every 5 ms.
long RunSampling(const std::function<bool()>& done) {
  long peak = ResidentKiB();
  QTimer sampler;
  QObject::connect(&sampler, &QTimer::timeout, [&peak] { peak = std::max(peak, ResidentKiB()); });
  sampler.start(5);
  while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  return std::max(peak, ResidentKiB());
}

double BareDownload(QNetworkAccessManager& manager, const QUrl& url, const QString& path, qint64 read_buffer,
                    long* peak_kib = nullptr) {
  // Both clients write a new file: dropping the last one's pages is not timed.
  QFile::remove(path);
  QFile file(path);
  file.open(QIODevice::WriteOnly | QIODevice::Truncate);
  QElapsedTimer timer;
  timer.start();
  QNetworkReply* reply = manager.get(QNetworkRequest(url));
  reply->setReadBufferSize(read_buffer);
  QObject::connect(reply, &QNetworkReply::readyRead, [&] { file.write(reply->readAll()); });
  bool finished = false;
  QObject::connect(reply, &QNetworkReply::finished, [&] {
    file.write(reply->readAll());
    finished = true;
  });
  const long peak = RunSampling([&] { return finished; });
  if (peak_kib != nullptr) *peak_kib = peak;
  const double seconds = timer.nsecsElapsed() / 1e9;
  reply->deleteLater();
  return seconds;
}

double ServiceDownload(const QUrl& url, long* peak_kib) {
  QFile::remove(com::quandrel::veltor::util::PathUtil::UserDataDir("usr") + "/bench.bin");
  QElapsedTimer timer;
  timer.start();
  bool answered = false;
  bool ok = false;
  com::quandrel::veltor::util::ApiCallbacks callbacks(
      [&](com::quandrel::veltor::util::ApiResponse) { answered = ok = true; },
      [&](com::quandrel::veltor::util::ApiResponse response) {
        std::fprintf(stderr, "download failed: %s\n", response.data.dump().c_str());
        answered = true;
      },
      [&] { answered = true; });
  RequestService::GetInstance().Download(
      json{{"url", url.toString().toStdString()}, {"filePath", "velfile://usr/bench.bin"}},
      VelTorService::GetInstance().applet_, std::move(callbacks));
  const long peak = RunSampling([&] { return answered; });
  if (peak_kib != nullptr) *peak_kib = peak;
  return ok ? timer.nsecsElapsed() / 1e9 : -1;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  qint64 size_mib = 256;
  qint64 memory_mib = 512;
  int rounds = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    if (key == "--size-mib") size_mib = std::stoll(argv[i + 1]);
    if (key == "--memory-mib") memory_mib = std::stoll(argv[i + 1]);
    if (key == "--rounds") rounds = std::stoi(argv[i + 1]);
  }
  // Quiet: the service logs every progress report.
  qputenv("QT_LOGGING_RULES", "*=false");
  QTemporaryDir data_home;
  qputenv("XDG_DATA_HOME", data_home.path().toUtf8());
  auto& config = VelTorService::GetInstance().GetConfig();
  com::quandrel::veltor::wrapper::InitVelTorParams(config.param_table_);
  config.domain_md5_ = "bench";
  config.identify_ = "vtbench";
  VelTorService::GetInstance().applet_.appId = "vtbench";
  VelTorService::GetInstance().has_applet_ = true;

  QProcess peer;
  peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  peer.start("python3", {VELTOR_NET_PEER});
  while (!peer.canReadLine()) {
    if (!peer.waitForReadyRead(60000)) {
      std::fprintf(stderr, "the peer did not start\n");
      return 1;
    }
  }
  const json start = json::parse(peer.readLine().toStdString());
  const int port = start["ports"]["http"];
  const auto url = [port](qint64 bytes) { return QUrl(QStringLiteral("http://127.0.0.1:%1/big?size=%2").arg(port).arg(bytes)); };

  QNetworkAccessManager bare;
  const QString bare_path = data_home.path() + "/bare.bin";
  const QString stored = com::quandrel::veltor::util::PathUtil::UserDataDir("usr") + "/bench.bin";
  constexpr qint64 kServiceReadBuffer = 2 * kMiB;  // what the service sets
  ServiceDownload(url(kMiB), nullptr);  // warm up: the service and its connection
  BareDownload(bare, url(kMiB), bare_path, 0);

  // Memory first, while the process is still small.
  const long idle = ResidentKiB();
  long service_peak = 0;
  ServiceDownload(url(memory_mib * kMiB), &service_peak);
  long bare_peak = 0;
  BareDownload(bare, url(memory_mib * kMiB), bare_path, 0, &bare_peak);
  std::printf("download %lld MiB, resident memory above idle (%.1f MiB idle)\n", static_cast<long long>(memory_mib),
              idle / 1024.0);
  std::printf("  RequestService             : %8.1f MiB\n", (service_peak - idle) / 1024.0);
  std::printf("  bare QNetworkAccessManager : %8.1f MiB (no read buffer limit)\n", (bare_peak - idle) / 1024.0);

  std::vector<double> bare_times;
  std::vector<double> buffered_times;
  std::vector<double> service_times;
  for (int round = 0; round < rounds; ++round) {
    bare_times.push_back(BareDownload(bare, url(size_mib * kMiB), bare_path, 0));
    // The download that follows another pays for writing back the file before it: the two
    // compared runs take turns going first.
    if (round % 2 == 0) service_times.push_back(ServiceDownload(url(size_mib * kMiB), nullptr));
    buffered_times.push_back(BareDownload(bare, url(size_mib * kMiB), bare_path, kServiceReadBuffer));
    if (round % 2 == 1) service_times.push_back(ServiceDownload(url(size_mib * kMiB), nullptr));
  }
  const double bare_s = veltor_bench::Median(bare_times);
  const double buffered_s = veltor_bench::Median(buffered_times);
  const double service_s = veltor_bench::Median(service_times);
  std::printf("download %lld MiB to disk, median of %d\n", static_cast<long long>(size_mib), rounds);
  std::printf("  bare QNetworkAccessManager : %8.1f MiB/s (no read buffer limit)\n", size_mib / bare_s);
  std::printf("  bare, 2 MiB read buffer    : %8.1f MiB/s\n", size_mib / buffered_s);
  std::printf("  RequestService             : %8.1f MiB/s  (file %lld bytes)\n", size_mib / service_s,
              static_cast<long long>(QFile(stored).size()));
  std::printf("  throughput ratio           : %8.2fx of the bare client, %.2fx of the bare client with the same buffer\n",
              bare_s / service_s, buffered_s / service_s);
  // The throughput of each round beside the bare client's with the same buffer in that round.
  std::vector<double> service_rate, buffered_rate;
  for (std::size_t i = 0; i < service_times.size() && i < buffered_times.size(); ++i) {
    service_rate.push_back(service_times[i] > 0 ? size_mib / service_times[i] : -1);
    buffered_rate.push_back(size_mib / buffered_times[i]);
  }
  veltor_bench::PrintRatioRow("download MiB/s vs bare client, same read buffer", service_rate, buffered_rate, "MiB/s",
                              ">= 0.90x");
  QFile::remove(stored);
  peer.closeWriteChannel();
  peer.waitForFinished(10000);
  return 0;
}
