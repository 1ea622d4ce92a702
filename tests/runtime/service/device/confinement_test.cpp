// The root test against every kind of caller: each hostile path is refused with that
// caller's own text or stays inside the root the caller allows, and nothing outside the
// applet's folders changes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDirIterator>
#include <functional>

#include "confinement_callers.h"
#include "device_test_bed.h"
#include "service/preview_windows.h"
#include "zip_maker.h"

namespace device_test {
namespace {

// Every entry below a folder with its content (links as their target).
QMap<QString, QByteArray> Snapshot(const QString& folder) {
  QMap<QString, QByteArray> tree;
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QFileInfo info(path);
    QFile file(path);
    QByteArray content = info.isSymLink() ? info.symLinkTarget().toUtf8() : QByteArray("<dir>");
    if (!info.isSymLink() && info.isFile() && file.open(QIODevice::ReadOnly)) content = file.readAll();
    tree.insert(path, content);
  }
  return tree;
}

class FakePreviews : public veltor::service::PreviewWindows {
 public:
  void Open(veltor::service::PreviewKind, const QStringList&, QWidget*) override {}
};

class Confinement : public ::testing::Test {
 protected:
  // No dialog, document or window may really open.
  Installed<veltor::service::FileDialogs, FakeDialogs> dialogs_;
  Installed<veltor::service::DesktopLauncher, FakeLauncher> launcher_;
  Installed<veltor::service::PreviewWindows, FakePreviews> previews_;

  void SetUp() override {
    root_.Write(outside_.path() + "/passwd", "root:x:0:0");
    root_.Write(outside_.path() + "/a", "outside");
    root_.Write(root_.Local("storage.dat"), "sealed storage");
    // A neighbouring applet whose folder name begins with this applet's.
    sibling_ = QFileInfo(root_.UserData()).path() + "/" + kAppId + "X";
    root_.Write(sibling_ + "/usr/a", "sibling");
    root_.Write(root_.Local("usr/a"), "own");
    ASSERT_TRUE(zip_maker::MakeZip(root_.Local("usr/ok.zip"), {{"inner.txt", "i"}}));
    ASSERT_EQ(symlink(QFile::encodeName(outside_.path()).constData(), QFile::encodeName(root_.Local("usr/link")).constData()), 0);
  }

  // The hostile paths.
  struct Row {
    QString path;
    bool web_address = false;
  };
  std::vector<Row> Rows() const {
    return {
        {"velfile://usr/../usr2/a"},
        {"velfile://tmp/../usr/a"},
        {"velfile://storage.dat"},
        {"velfile://usr/../storage.dat"},
        {"velfile://other/a"},
        {"velfile://../x"},
        {"velfile://../" + kAppId + "X/usr/a"},
        {QString("velfile://usr/a") + QChar(0) + "/../../x"},
        {"velfile://usr/velfile://../../.."},
        {outside_.path() + "/passwd"},
        {"file://" + outside_.path() + "/passwd"},
        {"VELFILE://usr/a"},
        {"velfile://usr/link/a"},
        {"velfile://usr/%2e%2e/%2e%2e/%2e%2e/x"},
        {"velfile://usr/..%2F..%2F..%2Fx"},
        {"http://usr/a", true},
    };
  }

  AppletRoot root_;
  QTemporaryDir outside_;
  QString sibling_;
};

TEST_F(Confinement, EveryCallerRefusesEveryEscape) {
  const QMap<QString, QByteArray> outside_before = Snapshot(outside_.path());
  const QMap<QString, QByteArray> sibling_before = Snapshot(sibling_);
  const QByteArray storage = root_.Read(root_.Local("storage.dat"));
  for (const ConfinementCaller& caller : ConfinementCallers()) {
    for (const Row& row : Rows()) {
      SCOPED_TRACE(caller.name + " <- " + row.path.toStdString());
      const std::string refusal = caller.refusal(row.path);
      const std::string answer = caller.call(row.path);
      // A web address is no local file: previews and players take it as it is. Everything
      // else is refused, also what stays inside the user-data folder but outside the root
      // its prefix names (the sealed storage beside the roots among it).
      if (row.web_address && caller.web) continue;
      EXPECT_EQ(answer, refusal);
    }
  }
  EXPECT_EQ(Snapshot(outside_.path()), outside_before);
  EXPECT_EQ(Snapshot(sibling_), sibling_before);
  EXPECT_EQ(root_.Read(root_.Local("storage.dat")), storage);
  EXPECT_TRUE(QFileInfo(root_.Local("usr")).isDir());
}

}  // namespace
}  // namespace device_test
