// readFile and writeFile of whole files through FileService ("utf8" and "base64"), beside
// plain QFile doing the same conversion between the answer's text and the file's bytes, in
// the same run and on the same disk. Times are the thread's CPU time (system time included),
// which a busy shared machine disturbs far less than the wall clock. Each figure is the median
// of several passes; the ratio is plain time over service time (1.0: the service costs
// nothing on top).
//
//   file_service_bench [--mib N ...] [--passes N]     (default: 1 and 64 MiB, 5 passes)
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/veltor_service.h"
#include "app/private_files.h"
#include "service/file_service.h"
#include "bench_stats.h"

namespace {

using com::quandrel::veltor::service::FileService;
using com::quandrel::veltor::service::VelTorService;
using Json = nlohmann::json;

const QString kAppId = QStringLiteral("vtapp1bench");

// Points the runtime's configuration at a temporary data root with one applet; returns the
// applet's usr folder.
QString PrepareApplet(const QTemporaryDir& dir) {
  auto& context = VelTorService::GetInstance();
  auto& config = context.GetConfig();
  config.data_root_ = dir.path() + QStringLiteral("/VelTor");
  config.domain_md5_ = QStringLiteral("0123456789abcdef0123456789abcdef");
  config.identify_ = kAppId;
  config.app_id_ = kAppId;
  context.applet_.appId = kAppId;
  const QString usr = config.data_root_ + QStringLiteral("/0123456789abcdef0123456789abcdef/userdata/default/") +
                      kAppId + QStringLiteral("/usr");
  com::quandrel::veltor::util::PrivateFiles::MakePath(usr);
  return usr;
}

// Printable text of `bytes` bytes (multi-byte characters included), so "utf8" round-trips.
std::string SampleText(qint64 bytes) {
  static const std::string kPiece = "VelTor bench \xc3\xa9\xe2\x82\xac line of text 0123456789\n";
  std::string text;
  text.reserve(static_cast<size_t>(bytes) + kPiece.size());
  while (static_cast<qint64>(text.size()) < bytes) text += kPiece;
  text.resize(static_cast<size_t>(bytes) - static_cast<size_t>(bytes) % kPiece.size());
  return text;
}

double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double Seconds(const std::function<void()>& work) {
  const double start = ThreadSeconds();
  work();
  return ThreadSeconds() - start;
}

// The text the script API receives for the file's bytes, made the plain way.
std::string PlainRead(const QString& local, const std::string& encoding) {
  QFile file(local);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  const QString text = encoding == "base64" ? QString::fromLatin1(bytes.toBase64()) : QString::fromUtf8(bytes);
  return Json{{"data", text.toStdString()}}["data"].get<std::string>();
}

bool PlainWrite(const QString& local, const std::string& encoding, const Json& params) {
  const QString text = QString::fromStdString(params["data"].get<std::string>());
  const QByteArray bytes = encoding == "base64" ? QByteArray::fromBase64(text.toLatin1()) : text.toUtf8();
  QFile file(local);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() && file.flush();
}

struct Figures {
  double service = 0;
  double plain = 0;
};

Figures Measure(int passes, const std::function<void()>& service, const std::function<void()>& plain) {
  // One unmeasured round first: the allocator settles on buffers of this size (its mmap
  // threshold follows the first large frees), which would otherwise favour whichever ran second.
  service();
  plain();
  std::vector<double> s;
  std::vector<double> p;
  for (int i = 0; i < passes; ++i) {
    // Alternating order, so neither side always finds the other's pages warm.
    if (i % 2 == 0) {
      s.push_back(Seconds(service));
      p.push_back(Seconds(plain));
    } else {
      p.push_back(Seconds(plain));
      s.push_back(Seconds(service));
    }
  }
  return {veltor_bench::Median(s), veltor_bench::Median(p)};
}

void Report(const char* what, int mib, const std::string& encoding, const Figures& f) {
  std::printf("%-9s %3d MiB %-6s  service %8.1f ms  plain %8.1f ms  ratio %.2fx\n", what, mib, encoding.c_str(),
              f.service * 1e3, f.plain * 1e3, f.plain / f.service);
}

// Both ways for one size and encoding; false when an answer is wrong.
bool RunCase(const QString& usr, int mib, const std::string& encoding, int passes) {
  const std::string text = SampleText(static_cast<qint64>(mib) * 1024 * 1024);
  const std::string data = encoding == "base64" ? QByteArray::fromStdString(text).toBase64().toStdString() : text;
  const Json write_params = {{"filePath", "velfile://usr/bench.dat"}, {"data", data}, {"encoding", encoding}};
  const QString local = usr + QStringLiteral("/bench.dat");
  const QString plain_local = usr + QStringLiteral("/plain.dat");
  bool ok = true;
  auto& files = FileService::GetInstance();

  const Figures write = Measure(
      passes, [&] { ok = ok && files.WriteFile("writeFile", write_params).status == 0; },
      [&] { ok = ok && PlainWrite(plain_local, encoding, write_params); });
  Report("writeFile", mib, encoding, write);

  const Json read_params = {{"filePath", "velfile://usr/bench.dat"}, {"encoding", encoding}};
  std::string service_text;
  std::string plain_text;
  const Figures read = Measure(
      passes,
      [&] {
        const auto answer = files.ReadFile("readFile", read_params);
        service_text = answer.data.value("data", std::string());
      },
      [&] { plain_text = PlainRead(plain_local, encoding); });
  Report("readFile", mib, encoding, read);
  if (service_text != data || plain_text != data) {
    std::fprintf(stderr, "readFile %d MiB %s: the text read differs from the text written\n", mib, encoding.c_str());
    ok = false;
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::vector<int> sizes;
  int passes = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--mib") == 0) sizes.push_back(std::max(1, std::atoi(argv[i + 1])));
    if (std::strcmp(argv[i], "--passes") == 0) passes = std::max(1, std::atoi(argv[i + 1]));
  }
  if (sizes.empty()) sizes = {1, 64};
  QTemporaryDir dir;
  if (!dir.isValid()) return 1;
  const QString usr = PrepareApplet(dir);
  bool ok = true;
  for (int mib : sizes) {
    for (const std::string encoding : {"utf8", "base64"}) ok = RunCase(usr, mib, encoding, passes) && ok;
  }
  return ok ? 0 : 1;
}
