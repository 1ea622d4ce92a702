// The toast's own picture comes from the applet's folders only: its path passes the root
// test and the file is read without following links, so neither the sealed storage beside
// the roots nor any other picture of the user's shows in the toast.
#include <unistd.h>

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QMovie>
#include <QTemporaryDir>

#include "app/path_util.h"
#include "chrome_test_env.h"
#include "widgets/modal_params.h"
#include "widgets/toast_frame.h"

namespace {

using com::quandrel::veltor::util::PathUtil;
using com::quandrel::veltor::widgets::ToastParams;
using com::quandrel::veltor::widgets::modal::ToastFrame;
using veltor_test::ChromeScope;

QByteArray Png(Qt::GlobalColor color) {
  QImage image(4, 4, QImage::Format_RGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

void Write(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

TEST(ToastImage, OnlyTheAppletsOwnPictureShows) {
  ChromeScope scope;
  QTemporaryDir outside;
  const QString user_data = PathUtil::UserDataDir(QString());
  Write(user_data + "/usr/pic.png", Png(Qt::red));
  Write(user_data + "/storage.dat", Png(Qt::blue));  // a picture, so that only the path decides
  Write(outside.path() + "/photo.png", Png(Qt::green));
  ASSERT_EQ(::symlink(QFile::encodeName(outside.path() + "/photo.png").constData(),
                      QFile::encodeName(user_data + "/usr/link.png").constData()),
            0);

  QWidget layer;
  layer.resize(800, 600);
  ToastFrame toast(&layer);
  const struct {
    QString image;
    bool shows;
  } rows[] = {
      {"velfile://usr/pic.png", true},
      {"velfile://usr/../storage.dat", false},
      {"velfile://storage.dat", false},
      {"https://usr/../storage.dat", false},
      {user_data + "/storage.dat", false},
      {outside.path() + "/photo.png", false},
      {"file://" + outside.path() + "/photo.png", false},
      {"velfile://usr/link.png", false},
      {"velfile://usr/pic.png", true},  // again, after refusals
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.image.toStdString());
    ToastParams params;
    params.image = row.image;
    params.title = "Done";
    toast.SetParams(params);
    EXPECT_EQ(toast.IconMovie()->isValid(), row.shows);
    // Never the storage's or the outside picture; the applet's own where it may show.
    const QImage frame = toast.IconMovie()->currentImage();
    const QColor shown = frame.isNull() ? QColor() : frame.pixelColor(0, 0);
    EXPECT_NE(shown, QColor(Qt::blue));
    EXPECT_NE(shown, QColor(Qt::green));
    if (row.shows) {
      EXPECT_EQ(shown, QColor(Qt::red));
    }
    // A picture that cannot be shown leaves the box as it is.
    EXPECT_EQ(toast.size(), QSize(120, 120));
  }
}

}  // namespace

int main(int argc, char** argv) { return veltor_test::RunChromeTests(argc, argv); }
