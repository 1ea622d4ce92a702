// The desktop under a display server: the clipboard against another program (xclip), a
// document handed to the desktop's opener (a stub xdg-open first on PATH), and Qt's own file
// dialog driven the way a user would.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTimer>

#include "device_test_bed.h"
#include "service/clipboard.h"
#include "service/file_service.h"

namespace device_test {
namespace {

using veltor::service::Clipboard;
using veltor::service::FileService;

class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X display";
  }
};

// Runs xclip with the arguments and input while this process keeps serving its own events
// (it may be the clipboard's owner); its output, or "<failed>".
QString RunXclip(const QStringList& arguments, const QByteArray& input = QByteArray()) {
  qRegisterMetaType<QProcess::ExitStatus>();
  QProcess xclip;
  QSignalSpy finished(&xclip, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
  xclip.start(QStringLiteral("xclip"), arguments);
  if (!xclip.waitForStarted(5000)) return QStringLiteral("<failed>");
  if (!input.isNull()) {
    xclip.write(input);
    xclip.closeWriteChannel();
  }
  if (!finished.wait(10000)) {
    xclip.kill();
    xclip.waitForFinished(5000);
    return QStringLiteral("<failed>");
  }
  return QString::fromUtf8(xclip.readAllStandardOutput());
}

TEST_F(DesktopTest, ClipboardBothWaysWithAnotherProgram) {
  if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty()) GTEST_SKIP() << "xclip is not installed";
  Clipboard& clipboard = Clipboard::GetInstance();
  EXPECT_EQ(clipboard.SetClipboardData(Json{{"data", "剪贴 board\n"}}).data, (Json{{"data", "success"}, {"dataType", "String"}}));
  EXPECT_EQ(RunXclip({"-o", "-selection", "clipboard"}), QString::fromUtf8("剪贴 board\n"));

  // Another program owns the clipboard now; it serves one request and ends.
  QProcess owner;
  owner.start(QStringLiteral("xclip"), {"-i", "-selection", "clipboard", "-loops", "1", "-quiet"});
  ASSERT_TRUE(owner.waitForStarted(5000));
  owner.write("from elsewhere ü");
  owner.closeWriteChannel();
  ASSERT_TRUE(QTest::qWaitFor([] { return !QGuiApplication::clipboard()->ownsClipboard(); }, kWaitMs));
  EXPECT_EQ(clipboard.GetClipboardData(Json::object()).data, (Json{{"data", "from elsewhere ü"}}));
  owner.waitForFinished(5000);

  // An image alone reads as no text; a missing "data" empties the text.
  auto* image_only = new QMimeData;
  QImage image(2, 2, QImage::Format_RGB32);
  image.fill(Qt::blue);
  image_only->setImageData(image);
  QGuiApplication::clipboard()->setMimeData(image_only, QClipboard::Clipboard);
  EXPECT_EQ(clipboard.GetClipboardData(Json::object()).data, (Json{{"data", ""}}));
  clipboard.SetClipboardData(Json::object());
  EXPECT_EQ(clipboard.GetClipboardData(Json::object()).data, (Json{{"data", ""}}));
}

TEST_F(DesktopTest, DocumentsGoToTheDesktopsOpener) {
  AppletRoot root;
  QTemporaryDir bin;
  const QString record = bin.path() + "/opened.txt";
  root.Write(bin.path() + "/xdg-open", QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1.part' && mv '%1.part' '%1'\n").arg(record).toUtf8());
  QFile::setPermissions(bin.path() + "/xdg-open", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QByteArray old_path = qgetenv("PATH");
  qputenv("PATH", bin.path().toLocal8Bit() + ":" + old_path);
  root.Write(root.Local("usr/报告 1.pdf"), "%PDF-1.4");
  const auto result = FileService::GetInstance().OpenDocument(root.Local("usr/报告 1.pdf"));
  EXPECT_EQ(result.data, Json::object());
  const bool opened = QTest::qWaitFor([&] { return QFileInfo::exists(record); }, kWaitMs);
  qputenv("PATH", old_path);
  ASSERT_TRUE(opened);
  EXPECT_EQ(QUrl(QString::fromUtf8(root.Read(record))).toLocalFile(), root.Local("usr/报告 1.pdf"));
}

TEST_F(DesktopTest, QtsFileDialogAnswersThePicker) {
  AppletRoot root;
  QTemporaryDir outside;
  const QString picked = outside.path() + "/chosen.png";
  QImage image(3, 3, QImage::Format_RGB32);
  image.fill(Qt::green);
  ASSERT_TRUE(image.save(picked));
  // Plays the user: finds the open dialog, selects the file and accepts it.
  QString filter;
  QTimer user;
  QObject::connect(&user, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    user.stop();
    filter = dialog->selectedNameFilter();
    dialog->setDirectory(outside.path());
    dialog->selectFile(picked);
    QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
  });
  user.start(20);
  auto record = std::make_shared<CallRecord>();
  FileService::GetInstance().ChooseImage("image", Json::object(), Recorder(record));
  ASSERT_TRUE(WaitForAnswer(record));
  EXPECT_EQ(filter, "Image files (*.jpg *.png *.bmp *.gif *.jpeg)");
  ASSERT_EQ(record->code, 0) << record->data.dump();
  EXPECT_EQ(record->data["tempFiles"][0]["size"], QFileInfo(picked).size());
}

}  // namespace
}  // namespace device_test
