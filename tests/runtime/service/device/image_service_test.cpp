// Image information with EXIF orientations, compression, previews through the host or a
// window, and saving through the save dialog.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QStandardPaths>

#include "api/veltor_open_api.h"
#include "device_test_bed.h"
#include "fake_open_api_link.h"
#include "service/image_service.h"
#include "service/preview_windows.h"
#include "service/privacy_service.h"

namespace device_test {
namespace {

using veltor::api::VeltorOpenApi;
using veltor::api::api_test::FakeOpenApiLink;
using veltor::service::FileDialogs;
using veltor::service::ImageService;
using veltor::service::PreviewKind;
using veltor::service::PreviewWindows;
using veltor::service::PrivacyService;

// Tests ImageService by running one operation at a time and looking at what its callbacks
// received. Call passes an operation a recorder and returns the shared CallRecord, where code 0
// means success and failures carry an errMsg. A preview answers nothing when it is shown, so those
// tests look at the entries collected by the fake windows installed in the fixture, or at what the
// host link was told. ExifJpeg supplies pictures with a chosen orientation. Saving answers later
// and has to be waited for; the other operations are checked right after the call.
class FakePreviewWindows : public PreviewWindows {
 public:
  struct Opened {
    PreviewKind kind;
    QStringList entries;
  };
  std::vector<Opened> opened;
  void Open(PreviewKind kind, const QStringList& entries, QWidget* /*applet_window*/) override {
    opened.push_back({kind, entries});
  }
};

// A JPEG of w x h pixels whose EXIF block names the orientation (1 to 8).
QByteArray ExifJpeg(int orientation, int w = 6, int h = 4) {
  QImage image(w, h, QImage::Format_RGB32);
  // A new QImage has undefined pixels until it is filled.
  image.fill(Qt::blue);
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG");
  // APP1: "Exif\0\0", a little-endian TIFF header and one IFD with the Orientation tag.
  QByteArray exif("Exif\0\0II\x2a\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0", 24);
  // The entry's value is a 16-bit number in little-endian order, so the orientation byte comes
  // first. Of the seven zeros, one is its high byte, two pad the four-byte value field and four
  // say that no further IFD follows. The block is then 24 + 8 = 32 bytes long.
  exif.append(static_cast<char>(orientation)).append(QByteArray(7, '\0'));
  QByteArray segment("\xff\xe1", 2);
  // A JPEG segment length is big-endian and counts its own two bytes: 32 + 2 = 34, written as 00
  // 22.
  segment.append(static_cast<char>((exif.size() + 2) >> 8)).append(static_cast<char>((exif.size() + 2) & 0xff));
  // The segment goes right behind the two-byte start marker, before everything else the encoder
  // wrote.
  return jpeg.left(2) + segment + exif + jpeg.mid(2);
}

class ImageServiceTest : public ::testing::Test {
 protected:
  // Takes the operation as a member pointer, so one helper serves them all. The record is shared
  // between the caller and the callbacks, which lets an answer arrive after this returns.
  std::shared_ptr<CallRecord> Call(void (ImageService::*operation)(const Json&, ImageService::Callbacks), const Json& params) {
    auto record = std::make_shared<CallRecord>();
    (ImageService::GetInstance().*operation)(params, Recorder(record));
    return record;
  }

  AppletRoot root_;
  Installed<PreviewWindows, FakePreviewWindows> previews_;
};

TEST_F(ImageServiceTest, OrientationOfEveryExifValueByWhatItMeans) {
  // Indexed by the EXIF value minus one: 6 finds expected[5], "right".
  const char* const expected[] = {"up", "up-mirrored", "down", "down-mirrored", "left-mirrored", "right", "right-mirrored", "left"};
  for (int exif = 1; exif <= 8; ++exif) {
    SCOPED_TRACE(exif);
    root_.Write(root_.Local("usr/o.jpg"), ExifJpeg(exif));
    const auto record = Call(&ImageService::GetImageInfo, Json{{"src", "velfile://usr/o.jpg"}});
    ASSERT_EQ(record->code, 0) << record->data.dump();
    EXPECT_EQ(record->data["orientation"], expected[exif - 1]);
    EXPECT_EQ(record->data["type"], "jpeg");
    // Width and height stay as stored, also for the values 5 to 8 that turn the picture by a
    // quarter.
    EXPECT_EQ(record->data["width"], 6);
    EXPECT_EQ(record->data["height"], 4);
    EXPECT_EQ(record->data["path"], root_.Local("usr/o.jpg").toStdString());
  }
  // EXIF value 8 gave "left" above, so this function does not take the raw EXIF number; an unknown
  // argument gives an empty name.
  EXPECT_EQ(ImageService::OrientationName(8), "");
}

TEST_F(ImageServiceTest, ImageInfoOfPackagePathsAndOtherFiles) {
  QImage image(3, 2, QImage::Format_ARGB32);
  image.fill(Qt::green);
  // The result is not checked here; without the folder the save below would fail the test.
  QDir().mkpath(root_.CodeDir() + "/images");
  ASSERT_TRUE(image.save(root_.CodeDir() + "/images/logo.png"));
  // A src without a scheme is looked up in the package's code folder.
  const auto package = Call(&ImageService::GetImageInfo, Json{{"src", "images/logo.png"}});
  EXPECT_EQ(package->data, (Json{{"width", 3}, {"height", 2}, {"type", "png"}, {"orientation", "up"},
                                 {"path", (root_.CodeDir() + "/images/logo.png").toStdString()}}));
  root_.Write(root_.Local("usr/notes.txt"), "not an image");
  const auto text = Call(&ImageService::GetImageInfo, Json{{"src", "velfile://usr/notes.txt"}});
  // A file that exists but is no picture still gets an answer of the usual shape, with -1 for both
  // sizes and no type.
  EXPECT_EQ(text->data["width"], -1);
  EXPECT_EQ(text->data["height"], -1);
  EXPECT_EQ(text->data["type"], "");
  // The second address has the same tail as the existing velfile path, which must not be enough to
  // find the file. The third climbs out of the package.
  for (const char* src : {"https://example.invalid/a.png", "http://usr/notes.txt", "../../../etc/hostname", "velfile://usr/none.png"}) {
    EXPECT_EQ(Call(&ImageService::GetImageInfo, Json{{"src", src}})->data, (Json{{"errMsg", "file not found"}})) << src;
  }
  // A src that is not a string fails instead of being converted.
  EXPECT_EQ(Call(&ImageService::GetImageInfo, Json{{"src", 3}})->code, 1);
}

TEST_F(ImageServiceTest, CompressImageWritesIntoTmpAndSaysWhere) {
  root_.Write(root_.Local("usr/photo.jpg"), ExifJpeg(1, 64, 48));
  // A fractional quality is accepted.
  const auto record = Call(&ImageService::CompressImage, Json{{"src", "velfile://usr/photo.jpg"}, {"quality", 50.7}});
  ASSERT_EQ(record->code, 0) << record->data.dump();
  // The name is the MD5 of the source's local path, not of its content, so compressing the same
  // path again leads to the same file name.
  const QString name = Md5Hex(root_.Local("usr/photo.jpg").toUtf8()) + ".jpeg";
  EXPECT_EQ(record->data, (Json{{"tempFilePath", ("velfile://tmp/" + name).toStdString()}}));
  EXPECT_FALSE(QImage(root_.Local("tmp/" + name)).isNull());
  // Starts with the JPEG marker but can't be decoded; that is reported as a missing file.
  root_.Write(root_.Local("usr/broken.jpg"), "\xff\xd8 not really");
  EXPECT_EQ(Call(&ImageService::CompressImage, Json{{"src", "velfile://usr/broken.jpg"}})->data, (Json{{"errMsg", "file not found"}}));
  EXPECT_EQ(Call(&ImageService::CompressImage, Json{{"src", "http://usr/photo.jpg"}})->code, 1);
}

TEST_F(ImageServiceTest, PreviewsTakeWebAddressesAndOwnFilesOnly) {
  root_.Write(root_.Local("usr/a.png"), "a");
  // Six entries of which two may pass. The number, the missing file, the absolute local path and
  // the unknown scheme are dropped without failing the whole call, and the order of the rest is
  // kept.
  Call(&ImageService::PreviewImage, Json{{"urls", {"velfile://usr/a.png", 3, "velfile://usr/none.png", "https://example.invalid/b.png",
                                                   root_.Local("usr/a.png").toStdString(), "vcfile://usr/a.png"}}});
  ASSERT_EQ(previews_->opened.size(), 1u);
  EXPECT_EQ(previews_->opened[0].kind, veltor::service::kPreviewImages);
  EXPECT_EQ(previews_->opened[0].entries, (QStringList{"velfile://usr/a.png", "https://example.invalid/b.png"}));
  // A single string in place of the list is refused.
  EXPECT_EQ(Call(&ImageService::PreviewImage, Json{{"urls", "velfile://usr/a.png"}})->data, (Json{{"errMsg", "file not found"}}));
  EXPECT_EQ(Call(&ImageService::PreviewImage, Json{{"urls", Json::array()}})->code, 1);
  const auto video = Call(&ImageService::PreviewVideo, Json{{"url", "velfile://usr/a.png"}});
  EXPECT_EQ(video->answers, 0);  // a preview that is shown answers nothing
  EXPECT_EQ(previews_->opened.back().kind, veltor::service::kPreviewVideo);
  // The url may also be an object; the address inside it is used.
  Call(&ImageService::PreviewVideo, Json{{"url", {{"x", "https://example.invalid/v.webm"}}}});
  EXPECT_EQ(previews_->opened.back().entries, QStringList{"https://example.invalid/v.webm"});
  Call(&ImageService::PreviewMedia, Json{{"sources", {{{"url", "x\"y"}, {"type", "视频"}}}}});
  // All sources travel as one entry holding compact JSON. The keys come out sorted, so "type"
  // stands before "url" although it was given second; the quote is escaped and the Chinese text is
  // not.
  EXPECT_EQ(previews_->opened.back().entries, QStringList{QString::fromUtf8(R"([{"type":"视频","url":"x\"y"}])")});
  // One image, two video and one media preview; the two refused calls opened nothing.
  EXPECT_EQ(previews_->opened.size(), 4u);

  // With the host's "preview_media" registered, the host shows them and no window opens.
  VeltorOpenApi open_api;
  auto link = std::make_shared<FakeOpenApiLink>();
  link->proxy_answers["preview_media"] = std::nullopt;
  open_api.SetLink(link);
  PrivacyService::GetInstance().SetOpenApi(&open_api);
  Call(&ImageService::PreviewImage, Json{{"urls", {"velfile://usr/a.png"}}});
  // The service was given a pointer to a local object, so it has to be taken back before the test
  // ends.
  PrivacyService::GetInstance().SetOpenApi(nullptr);
  ASSERT_EQ(link->notified.size(), 1u);
  EXPECT_EQ(link->notified[0].first, "preview_media");
  EXPECT_EQ(link->notified[0].second, (Json{{"urls", {"velfile://usr/a.png"}}}));
  // Still the four from before: the host took this one.
  EXPECT_EQ(previews_->opened.size(), 4u);
}

// With no preview windows (the program starting or ending) a preview fails instead of sending
// nothing, as if it had been shown.
TEST_F(ImageServiceTest, APreviewWithoutWindowsFails) {
  root_.Write(root_.Local("usr/a.png"), "a");
  PreviewWindows::Install(nullptr);
  const auto image = Call(&ImageService::PreviewImage, Json{{"urls", {"velfile://usr/a.png"}}});
  const auto video = Call(&ImageService::PreviewVideo, Json{{"url", "velfile://usr/a.png"}});
  EXPECT_EQ(image->code, 1);
  EXPECT_EQ(image->data, (Json{{"errMsg", "preview window not available"}}));
  EXPECT_EQ(video->data, (Json{{"errMsg", "preview window not available"}}));
  // The fake was uninstalled but still exists, so it can show that nothing reached it.
  EXPECT_TRUE(previews_->opened.empty());
}

TEST_F(ImageServiceTest, SaveToTheAlbumGoesThroughTheSaveDialog) {
  Installed<FileDialogs, FakeDialogs> dialogs;
  root_.Write(root_.Local("usr/a.png"), "picture");
  QTemporaryDir target_dir;
  const QString target = target_dir.path() + "/chosen.png";
  // The target already exists, so the save has to replace it as the dialog's user agreed.
  root_.Write(target, "older");
  // Used up in order: the first save gets a path, the second an empty one, which stands for a
  // cancelled dialog.
  dialogs->save_answers = {target, QString()};
  const auto saved = Call(&ImageService::SaveImageToPhotosAlbum, Json{{"filePath", "velfile://usr/a.png"}});
  ASSERT_TRUE(WaitForAnswer(saved));
  EXPECT_EQ(saved->code, 0);
  // The dialog starts in the download folder with the source's own file name.
  EXPECT_EQ(dialogs->asked.back().start, QStandardPaths::writableLocation(QStandardPaths::DownloadLocation) + "/a.png");
  EXPECT_EQ(root_.Read(target), "picture");
  const auto cancelled = Call(&ImageService::SaveImageToPhotosAlbum, Json{{"filePath", "velfile://usr/a.png"}});
  ASSERT_TRUE(WaitForAnswer(cancelled));
  EXPECT_EQ(cancelled->data, (Json{{"errMsg", "cancel"}}));
  for (const char* path : {"http://usr/a.png", "http://example.invalid/a.png", "vcfile://usr/a.png", "velfile://usr/../../x"}) {
    EXPECT_EQ(Call(&ImageService::SaveImageToPhotosAlbum, Json{{"filePath", path}})->data, (Json{{"errMsg", "file not found"}})) << path;
  }
  // Only the first two calls asked; the refused paths failed before any dialog came up.
  EXPECT_EQ(dialogs->asked.size(), 2u);
}

}  // namespace
}  // namespace device_test
