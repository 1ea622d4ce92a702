#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QWebEngineUrlSchemeHandler>

#include <memory>
#include <string>

namespace com::quandrel::veltor::util {
class PackageReader;
}

// Serves the built fixtures under "velapp://local" the way the runtime lays them out, from
// the packages themselves:
//   /standin/framework/service.html   the service page the package manager generates
//   /standin/framework/<entry>        the stand-in base library (packed package)
//   /standin/code/one/v1/<entry>      the one-page sample (a flattened page name
//                                     "__a_b__.html" reads the entry a/b.html)
//   /standin/code/tabbed/v1/<entry>   the tabbed sample's main package
//   /samples/<name>                   the loopback pages and the base library's web script
//   /standin/page/<name>              pages a test adds with AddPage
//   /scripts/<path>                   the built-in scripts package's sources
class FixtureSchemeHandler : public QWebEngineUrlSchemeHandler {
 public:
  FixtureSchemeHandler();
  ~FixtureSchemeHandler() override;

  // True when every package opened.
  bool ready() const { return ready_; }
  void AddPage(const QString& name, const QByteArray& html) { pages_[name] = html; }
  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  bool Lookup(const QString& path, QByteArray* body) const;

  using Reader = std::unique_ptr<com::quandrel::veltor::util::PackageReader>;
  Reader base_;
  Reader one_page_;
  Reader tabbed_;
  QMap<QString, QByteArray> pages_;
  bool ready_ = false;
};

// The one handler of the test binary.
FixtureSchemeHandler& TheFixtureHandler();

// The page address of a served path.
QUrl FixtureUrl(const QString& path);
