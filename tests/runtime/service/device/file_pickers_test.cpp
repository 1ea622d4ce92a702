// The pickers, the save dialog and documents, behind stand-in dialogs and launcher.
#include <gtest/gtest.h>

#include <QImage>
#include <QSignalSpy>

#include "device_test_bed.h"
#include "service/file_service.h"

namespace device_test {
namespace {

using veltor::service::DesktopLauncher;
using veltor::service::FileDialogs;
using veltor::service::FileService;
using veltor::util::ApiResult;

// The path starts at the source folder set at build time, so the tests do not depend on the
// working directory. The macro must be a string literal, as it is joined to the next one.
QString Fixture(const char* name) { return QStringLiteral(VELTOR_SOURCE_DIR "/tools/fixtures/media/") + name; }

// outside_ plays the user's own disk and root_ the applet's. A test fills the answers of dialogs_
// before a call and reads from its asked list afterwards what the dialog was given; with no answer
// left, the dialog counts as cancelled.
class FilePickers : public ::testing::Test {
 protected:
  // A picked file outside the applet.
  QString Picked(const QString& relative, const QByteArray& bytes) {
    const QString path = outside_.path() + "/" + relative;
    root_.Write(path, bytes);
    return path;
  }
  QString Png(const QString& relative) {
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString path = outside_.path() + "/" + relative;
    // QImage::save does not create folders, so without this a nested path would give no file.
    QDir().mkpath(QFileInfo(path).path());
    image.save(path, "PNG");
    return path;
  }
  // Turns the later answer into a return value by waiting for it. The checks are EXPECT because
  // ASSERT cannot be used in a function that returns a value, so after a timeout the caller goes
  // on with a record that has no answer.
  std::shared_ptr<CallRecord> ChooseImage(const char* kind, const Json& params) {
    auto record = std::make_shared<CallRecord>();
    Files().ChooseImage(kind, params, Recorder(record));
    EXPECT_EQ(record->answers, 0);  // the dialog shows later, never inside the call
    EXPECT_TRUE(WaitForAnswer(record));
    return record;
  }
  std::pair<bool, Json> ChooseMedia(const Json& params) {
    // The spy has to be in place before the call, or an early signal would be missed.
    QSignalSpy done(&Files(), &FileService::ChooseMediaDone);
    Files().ChooseMedia(params);
    EXPECT_TRUE(done.wait(kWaitMs));
    // The signal carries a flag and the answer as JSON text. If none came, value() gives false and
    // an empty text, and parsing without exceptions yields a discarded value, so the test fails on
    // its checks instead of throwing.
    return {done.value(0).value(0).toBool(), Json::parse(done.value(0).value(1).toString().toStdString(), nullptr, false)};
  }

  AppletRoot root_;
  QTemporaryDir outside_;
  // Declared last and so destroyed first, while both folders still exist.
  Installed<FileDialogs, FakeDialogs> dialogs_;
};

TEST_F(FilePickers, ChooseImageCopiesUpToCountUnderTheirDigestNames) {
  const QString first = Picked("one/photo.b.PNG", "first");
  const QString second = Picked("two/README", "second!");
  const QString third = Picked("three.jpg", "third");
  // The inner list is what the user picks in one dialog: three files, one more than the count of 2
  // allows.
  dialogs_->open_answers = {{first, second, third}};
  const auto record = ChooseImage("image", Json{{"count", 2}});
  ASSERT_EQ(record->code, 0) << record->data.dump();
  ASSERT_EQ(dialogs_->asked.size(), 1u);
  EXPECT_EQ(dialogs_->asked[0].caption, "open");
  EXPECT_EQ(dialogs_->asked[0].filter, "Image files (*.jpg *.png *.bmp *.gif *.jpeg);;All Files (*)");
  const QString tmp = root_.Local("tmp");
  // The digest is taken over the path the file would have in tmp under its own name, not over its
  // content or where it came from. The extension is what follows the last dot, with its case kept.
  const QString first_name = "tmp_" + Md5Hex((tmp + "/photo.b.PNG").toUtf8()) + ".PNG";
  // README has no extension, so its name ends in a bare dot.
  const QString second_name = "tmp_" + Md5Hex((tmp + "/README").toUtf8()) + ".";
  EXPECT_EQ(record->data["tempFilePaths"],
            Json::array({("velfile://tmp/" + first_name).toStdString(), ("velfile://tmp/" + second_name).toStdString()}));
  // The size 7 is the length of "second!".
  EXPECT_EQ(record->data["tempFiles"][1], (Json{{"path", ("velfile://tmp/" + second_name).toStdString()}, {"size", 7}}));
  EXPECT_EQ(root_.Read(tmp + "/" + first_name), "first");
  // The third file was not copied at all, rather than copied and left out of the answer.
  EXPECT_EQ(QDir(tmp).entryList(QDir::Files).size(), 2);

  // The same name picked again from elsewhere replaces the earlier copy.
  dialogs_->open_answers = {{Picked("elsewhere/photo.b.PNG", "newer")}};
  EXPECT_EQ(ChooseImage("image", Json::object())->code, 0);
  // Just the file name enters the digest, so photo.b.PNG from another folder gets first_name again
  // and overwrites it.
  EXPECT_EQ(root_.Read(tmp + "/" + first_name), "newer");
}

TEST_F(FilePickers, CancelFailedCopiesAndOtherKinds) {
  // No answer was prepared, which stands for closing the dialog.
  const auto cancelled = ChooseImage("image", Json::object());
  EXPECT_EQ(cancelled->code, 1);
  EXPECT_EQ(cancelled->data, (Json{{"errMsg", "cancel"}}));

  // A file that is gone by the time of the copy is left out; with none copied the call fails.
  dialogs_->open_answers = {{outside_.path() + "/gone.txt"}};
  const auto failed = ChooseImage("any", Json::object());
  EXPECT_EQ(failed->data, (Json{{"errMsg", "copy failed"}}));
  // The captions differ in case: "Open" for this kind, "open" for images.
  EXPECT_EQ(dialogs_->asked.back().caption, "Open");
  EXPECT_EQ(dialogs_->asked.back().filter, "All Files (*)");
  dialogs_->open_answers = {{outside_.path() + "/gone.txt", Picked("there.txt", "t")}};
  const auto partly = ChooseImage("any", Json::object());
  // One failed copy does not spoil the rest: two files were picked and one is answered.
  EXPECT_EQ(partly->data["tempFiles"].size(), 1u);

  // Zero count: nothing copied, still a success.
  dialogs_->open_answers = {{Picked("x.txt", "x")}};
  EXPECT_EQ(ChooseImage("image", Json{{"count", 0}})->data, (Json{{"tempFilePaths", Json::array()}, {"tempFiles", Json::array()}}));
}

TEST_F(FilePickers, ChooseMediaTypesAndDialogs) {
  const QString png = Png("pic.png");
  const QString png2 = Png("pic2.png");
  const QString webm = outside_.path() + "/clip.webm";
  // A real clip is used here, and Png() above writes real pictures, so the files are what their
  // names say.
  ASSERT_TRUE(QFile::copy(Fixture("sample.webm"), webm));
  const QString text = Picked("notes.txt", "plain");

  dialogs_->open_answers = {{png, webm}};
  auto [mixed_ok, mixed] = ChooseMedia(Json{{"mediaType", {"image", "video"}}});
  EXPECT_TRUE(mixed_ok);
  // The first 22 characters are exactly this text with its closing space; the list of patterns
  // after it is left open.
  EXPECT_EQ(dialogs_->asked.back().filter.left(22), "Video and image files ");
  // One picture and one video together give the type "mix".
  EXPECT_EQ(mixed["type"], "mix");
  ASSERT_EQ(mixed["tempFiles"].size(), 2u);
  EXPECT_EQ(mixed["tempFiles"][1]["fileType"], "video");
  const QString real = QString::fromStdString(mixed["tempFiles"][1]["realFilePath"].get<std::string>());
  EXPECT_TRUE(real.startsWith(root_.Local("tmp/tmp_")) && real.endsWith(".webm"));
  // Both paths mean the same copy: realFilePath is local, tempFilePath is its velfile form with
  // the same file name.
  EXPECT_EQ(mixed["tempFiles"][1]["tempFilePath"], ("velfile://tmp/" + QFileInfo(real).fileName()).toStdString());
  EXPECT_EQ(mixed["tempFiles"][1]["size"], QFileInfo(webm).size());

  dialogs_->open_answers = {{png, png2, text}};
  auto [images_ok, images] = ChooseMedia(Json{{"mediaType", {"image"}}});
  EXPECT_TRUE(images_ok);
  EXPECT_EQ(dialogs_->asked.back().caption, "open");
  EXPECT_EQ(images["type"], "image");
  // Three files were picked; notes.txt is neither picture nor video and is dropped without failing
  // the call.
  EXPECT_EQ(images["tempFiles"].size(), 2u);

  // Only a picture through the video dialog: nothing to answer.
  dialogs_->open_answers = {{png}};
  auto [video_ok, video] = ChooseMedia(Json{{"mediaType", {"video"}}});
  EXPECT_FALSE(video_ok);
  // When nothing fitting is left, the answer is the same as for a cancelled dialog.
  EXPECT_EQ(video, (Json{{"errMsg", "cancel"}}));
  EXPECT_TRUE(dialogs_->asked.back().filter.startsWith("Video Files (*.avi *.mpg"));

  // The dialog before used up the last prepared answer, so this one is cancelled.
  auto [cancel_ok, cancel] = ChooseMedia(Json::object());
  EXPECT_FALSE(cancel_ok);
  EXPECT_EQ(cancel, (Json{{"errMsg", "cancel"}}));
}

TEST_F(FilePickers, SaveDialogAndReplacingCopies) {
  root_.Write(root_.Local("usr/doc.txt"), "doc");
  const QString target = outside_.path() + "/chosen.txt";
  root_.Write(target, "older");
  dialogs_->save_answers = {target};
  // A marker no dialog would return, so that even an empty path can be told from no answer yet.
  QString chosen = "<none>";
  // This call hands over the chosen path; the test then makes the copy itself with CopyReplacing.
  // The callback writes to a local variable by reference, so the test waits for it before going
  // on.
  Files().SaveFileToDisk(root_.Local("usr/doc.txt"), [&chosen](const QString& path) { chosen = path; });
  // The callback must not run inside the call.
  EXPECT_EQ(chosen, "<none>");
  ASSERT_TRUE(QTest::qWaitFor([&] { return chosen != "<none>"; }, kWaitMs));
  EXPECT_EQ(chosen, target);
  EXPECT_EQ(dialogs_->asked.back().caption, "Save File");
  EXPECT_EQ(dialogs_->asked.back().start, root_.Local("usr/doc.txt"));
  EXPECT_TRUE(FileService::CopyReplacing(root_.Local("usr/doc.txt"), target));
  EXPECT_EQ(root_.Read(target), "doc");
  // The source chosen as its own target stays as it is.
  EXPECT_TRUE(FileService::CopyReplacing(root_.Local("usr/doc.txt"), root_.Local("usr/./doc.txt")));
  EXPECT_EQ(root_.Read(root_.Local("usr/doc.txt")), "doc");
  EXPECT_FALSE(FileService::CopyReplacing(root_.Local("usr/none"), target));
}

TEST_F(FilePickers, OpenDocumentRefusesProgramsAndDesktopEntries) {
  // Installed for this test so that opening a document starts no real program.
  Installed<DesktopLauncher, FakeLauncher> launcher;
  root_.Write(root_.Local("usr/report.pdf"), "%PDF");
  root_.Write(root_.Local("usr/run.sh"), "#!/bin/sh\n");
  // run.sh has both a script header and the execute bit, so the test does not tell which of the
  // two leads to the refusal.
  QFile::setPermissions(root_.Local("usr/run.sh"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  // The capital letters show that the extension is compared without regard to case.
  root_.Write(root_.Local("usr/app.DESKTOP"), "[Desktop Entry]\n");
  EXPECT_EQ(Files().OpenDocument(root_.Local("usr/report.pdf")).data, Json::object());
  // The call takes a local path, but the error names the file in its velfile form.
  EXPECT_EQ(Files().OpenDocument(root_.Local("usr/run.sh")).data, (Json{{"errMsg", "permission denied, open velfile://usr/run.sh"}}));
  EXPECT_EQ(Files().OpenDocument(root_.Local("usr/app.DESKTOP")).status, ApiResult::kFail);
  // Comparing the whole list shows that the refused files did not reach the launcher and that the
  // report was opened once.
  EXPECT_EQ(launcher->opened, QStringList{root_.Local("usr/report.pdf")});
}

}  // namespace
}  // namespace device_test
