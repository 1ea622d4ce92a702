// The download and upload tasks against the loopback peer: where files land and under which
// names, targets that are refused before anything is sent, failures and aborts that leave
// no file, the multipart body as the peer parses it, and the progress events.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QUrlQuery>

#include "app/veltor_service.h"
#include "network_test_env.h"
#include "service/request_service.h"

namespace com::quandrel::veltor::test {
namespace {

using service::RequestService;

// One environment serves the whole test program, so its page events and peer log outlive a test
// unless SetUp clears them.
NetworkTestEnv& env = NetworkTestEnv::Get();

// Download and Upload run one request to its end, then wait until no network reply is left. Files,
// Read and Write look at the user-data folder directly, so what the service claims in its answer
// can be checked against what is really on disk.
class TransferTest : public ::testing::Test {
 protected:
  // Besides running before each test, this is called by hand inside a loop whose cases each need
  // an empty folder and empty logs.
  void SetUp() override {
    env.page().Clear();
    env.peer().Clear();
    env.SetAppJson(json::object());
    root_ = env.UserDataDir();
    // removeRecursively deletes the folder itself along with its content, so it has to be created
    // again before anything is written there.
    QDir(root_).removeRecursively();
    QDir().mkpath(root_);
  }

  // The checks in here are EXPECT because ASSERT can't be used in a function that returns a value.
  // After a timeout the recorder is still returned, and the caller's own checks run on it.
  static std::unique_ptr<CallRecorder> Download(const json& params) {
    auto recorder = std::make_unique<CallRecorder>(&env.page());
    RequestService::GetInstance().Download(params, service::VelTorService::GetInstance().applet_,
                                           recorder->Callbacks());
    EXPECT_TRUE(recorder->Wait()) << params.dump();
    // The answer can arrive while the reply object still exists. Waiting for it to go keeps one
    // request from overlapping the next and lets file checks run after the transfer has ended.
    EXPECT_TRUE(WaitUntil([] { return Idle(); }));
    return recorder;
  }
  static std::unique_ptr<CallRecorder> Upload(const json& params) {
    auto recorder = std::make_unique<CallRecorder>(&env.page());
    RequestService::GetInstance().Upload(params, recorder->Callbacks());
    EXPECT_TRUE(recorder->Wait()) << params.dump();
    EXPECT_TRUE(WaitUntil([] { return Idle(); }));
    return recorder;
  }
  // The manager is the Qt parent of the replies it creates, so having no such children means that
  // no request is pending.
  static bool Idle() { return RequestService::GetInstance().manager()->findChildren<QNetworkReply*>().isEmpty(); }
  static std::string Url(const QString& path) { return env.peer().Url("http", path).toStdString(); }

  // Every file under the user-data folder, relative to it.
  QStringList Files() const {
    // Hidden files are included so that a leftover can't go unnoticed. Folders are not listed, so
    // an empty one left behind doesn't show up here.
    QStringList out;
    QDirIterator it(root_, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) out << QDir(root_).relativeFilePath(it.next());
    // The iterator gives no fixed order, and callers compare the list with an exact one.
    out.sort();
    return out;
  }
  // The marker text keeps a file that can't be opened distinct from an empty one, and it shows up
  // in the failure message.
  QByteArray Read(const QString& relative) const {
    QFile file(root_ + "/" + relative);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
  }
  // A failed ASSERT leaves only this function, and the calling test carries on.
  void Write(const QString& relative, const QByteArray& bytes) const {
    QDir().mkpath(QFileInfo(root_ + "/" + relative).absolutePath());
    QFile file(root_ + "/" + relative);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  // From 256 bytes on, each byte value occurs, including zero and line ends, so truncated or
  // translated content is noticed. Size 300 gives 0 to 255 and then 0 to 43. The peer's /file path
  // has to produce the same sequence.
  static QByteArray Pattern(int size) {
    QByteArray bytes;
    for (int i = 0; i < size; ++i) bytes.append(static_cast<char>(i % 256));
    return bytes;
  }

  QString root_;
};

// ---- downloads

TEST_F(TransferTest, TemporaryFileIsNamedAfterTheTimeAndTheExtension) {
  struct Case {
    QString path;
    const char* suffix;
  };
  // The suffix comes from the content type, from the file name in the disposition even when the
  // type is text/plain, or from the last extension of the URL path, so archive.tar.gz gives .gz.
  // With none of these it is empty. Separators inside a value are percent-encoded so that they
  // stay part of that value.
  const Case cases[] = {
      {"/file?ctype=image/png&size=10", ".png"},
      {"/file?ctype=text/plain%3B%20charset%3Dutf-8&cd=attachment%3B%20filename%3D%22report.pdf%22&size=3", ".pdf"},
      {"/file/archive.tar.gz?size=5", ".gz"},
      {"/file/noext?size=4", ""},
  };
  for (const auto& c : cases) {
    // The check for exactly one file below would count the previous case's download without this
    // reset.
    SetUp();
    const auto call = Download(json{{"url", Url(c.path)}});
    ASSERT_EQ(call->outcome(), CallRecorder::kSuccess) << c.path.toStdString() << call->data();
    const QString temp = QString::fromStdString(call->data()["tempFilePath"]);
    // The suffix is escaped so that its dot matches only a dot. For the empty suffix the closing
    // anchor requires the name to end right after the 13 digits.
    const QRegularExpression name(QStringLiteral("^velfile://tmp/\\d{13}") + QRegularExpression::escape(c.suffix) + "$");
    EXPECT_TRUE(name.match(temp).hasMatch()) << temp.toStdString();
    EXPECT_EQ(call->data()["statusCode"], 200);
    EXPECT_FALSE(call->data().contains("filePath"));
    const QStringList files = Files();
    ASSERT_EQ(files.size(), 1) << files.join(",").toStdString();
    // Without its scheme the returned path is relative to the user-data folder, just as Files
    // reports it.
    EXPECT_EQ(files[0], temp.mid(QStringLiteral("velfile://").size()));
    // The expected length is read from the case's own URL, so size=10 is compared with the bytes 0
    // to 9.
    EXPECT_EQ(Read(files[0]), Pattern(QUrlQuery(QUrl(c.path).query()).queryItemValue("size").toInt()));
  }
}

TEST_F(TransferTest, TargetInUsrGetsItsFoldersAndReplacesAFile) {
  const std::string target = "velfile://usr/a/b/data.bin";
  const auto call = Download(json{{"url", Url("/file?size=300")}, {"filePath", target}});
  ASSERT_EQ(call->outcome(), CallRecorder::kSuccess) << call->data();
  EXPECT_EQ(call->data()["filePath"], target);
  EXPECT_FALSE(call->data().contains("tempFilePath"));
  EXPECT_EQ(Read("usr/a/b/data.bin"), Pattern(300));
  // The old content has 43 bytes and the next download 7, so writing over the file without cutting
  // it would leave 36 old bytes at the end.
  Write("usr/a/b/data.bin", "old content that is longer than the new one");
  ASSERT_EQ(Download(json{{"url", Url("/file?size=7")}, {"filePath", target}})->outcome(), CallRecorder::kSuccess);
  EXPECT_EQ(Read("usr/a/b/data.bin"), Pattern(7));
  EXPECT_EQ(Files(), QStringList{"usr/a/b/data.bin"});
}

TEST_F(TransferTest, TargetsOutsideTheAppletFoldersAreRefusedBeforeSending) {
  Write("storage.dat", "kept");
  // The targets cover parent steps, plain and percent-encoded, a file beside the usr and tmp
  // folders, an absolute path, a foreign scheme and a second scheme inside the path. Several begin
  // with an allowed folder, so checking the prefix alone would let them through.
  for (const std::string target : {"velfile://usr/../storage.dat", "velfile://storage.dat", "/tmp/elsewhere.bin",
                                   "velfile://tmp/../../escape.bin", "velfile://usr/%2e%2e/storage.dat",
                                   "https://h/usr/x.bin", "velfile://usr/velfile://tmp/x"}) {
    const auto call = Download(json{{"url", Url("/file?size=5")}, {"filePath", target}});
    EXPECT_EQ(call->outcome(), CallRecorder::kFail) << target;
    EXPECT_EQ(call->data(), json({{"errMsg", "permission denied, downloadFile " + target}}));
  }
  // SetUp emptied the peer's log, so no entry here means that none of the refused downloads
  // reached the network.
  EXPECT_TRUE(env.peer().Entries("http").empty());
  EXPECT_EQ(Read("storage.dat"), "kept");
  EXPECT_EQ(Files(), QStringList{"storage.dat"});
}

TEST_F(TransferTest, RefererIsRefusedButALowerCaseOneIsSent) {
  const auto refused = Download(json{{"url", Url("/echo")}, {"header", {{"Referer", "http://x/"}}}});
  EXPECT_EQ(refused->data(), json({{"errMsg", "Refused to set unsafe header \"Referer\""}}));
  // A line feed in a value would end the header line and let the rest pass as a header of its own.
  const auto injected = Download(json{{"url", Url("/echo")}, {"header", {{"X-A", "a\nb"}}}});
  EXPECT_EQ(injected->data(), json({{"errMsg", "invalid header"}}));
  // A URL that isn't a string gets the error for an empty URL.
  EXPECT_EQ(Download(json{{"url", 5}})->data(), json({{"errMsg", "URL不能为空"}}));
  // This has to come before the accepted request below, which adds an entry of its own.
  EXPECT_TRUE(env.peer().Entries("http").empty());
  const auto sent = Download(json{{"url", Url("/echo")}, {"header", {{"referer", "http://x/"}}}});
  EXPECT_EQ(sent->outcome(), CallRecorder::kSuccess);
  // Asking for one entry makes the peer wait for it to be logged before entries[0] is read.
  const json entries = env.peer().Entries("http", 1);
  bool seen = false;
  for (const auto& pair : entries[0]["headers"]) seen |= pair[0] == "referer";
  EXPECT_TRUE(seen) << entries;
}

// Covers a server that answers with an error and one that can't be reached. The first still
// reports its status and headers, and the second has status 0 and null headers because no response
// came.
TEST_F(TransferTest, ErrorStatusFailsWithTheErrorTextAndLeavesNoFile) {
  const auto call = Download(json{{"url", Url("/status?code=404&body=missing")}, {"filePath", "velfile://usr/x.bin"}});
  EXPECT_EQ(call->outcome(), CallRecorder::kFail);
  EXPECT_EQ(call->data()["statusCode"], 404);
  // The body "missing" is 7 bytes long, so this shows that the headers of the failed response are
  // passed on.
  EXPECT_EQ(call->data()["header"]["Content-Length"], "7");
  EXPECT_FALSE(call->data()["data"].get<std::string>().empty());
  EXPECT_TRUE(Files().isEmpty()) << Files().join(",").toStdString();
  const auto unreachable = Download(json{{"url", "http://127.0.0.1:1/x"}});
  EXPECT_EQ(unreachable->data()["statusCode"], 0);
  EXPECT_TRUE(unreachable->data()["header"].is_null());
}

TEST_F(TransferTest, AbortMidBodyAndAnUnwritableTargetLeaveNoFile) {
  // The Download helper waits for the answer, which would come too late here, so the request is
  // started directly and aborted while it runs.
  CallRecorder abort_call(&env.page());
  RequestService::GetInstance().Download(
      json{{"url", Url("/partial?size=1048576&first=65536")}, {"taskId", "dl"}, {"filePath", "velfile://usr/p.bin"}},
      service::VelTorService::GetInstance().applet_, abort_call.Callbacks());
  // The wait ends once 65536 of the 1048576 bytes are written, so the abort hits a transfer that
  // already has data on disk.
  ASSERT_TRUE(WaitUntil([] {
    for (const auto& event : env.page().Of("onTaskProgressUpdate")) {
      if (event["totalBytesWritten"] >= 65536) return true;
    }
    return false;
  }));
  // The download's own partial file beside the target.
  ASSERT_EQ(Files().size(), 1);
  EXPECT_TRUE(Files()[0].startsWith("usr/p.bin.") && Files()[0].endsWith(".downloading")) << Files()[0].toStdString();
  RequestService::GetInstance().TaskAbort(json{{"taskId", "dl"}});
  ASSERT_TRUE(abort_call.Wait());
  // An abort is reported as complete, neither as success nor as failure.
  EXPECT_EQ(abort_call.outcome(), CallRecorder::kComplete);
  EXPECT_TRUE(Files().isEmpty()) << Files().join(",").toStdString();

  // A folder where the file should go.
  QDir().mkpath(root_ + "/usr/taken");
  const auto unwritable = Download(json{{"url", Url("/file?size=64")}, {"filePath", "velfile://usr/taken"}});
  EXPECT_EQ(unwritable->outcome(), CallRecorder::kFail);
  // The server did answer, so the status stays 200 although the call fails. Only the data text
  // tells that writing was the problem.
  EXPECT_EQ(unwritable->data()["statusCode"], 200);
  EXPECT_EQ(unwritable->data()["data"], "write file failed");
  EXPECT_TRUE(unwritable->data()["header"].is_object());
  // A file where a folder should go.
  Write("usr/plain", "x");
  const auto no_folder = Download(json{{"url", Url("/file?size=64")}, {"filePath", "velfile://usr/plain/f.bin"}});
  EXPECT_EQ(no_folder->data()["data"], "write file failed");
  // The taken folder still exists, but Files lists no folders. The plain file that blocked the
  // second target is left in place.
  EXPECT_EQ(Files(), QStringList{"usr/plain"});
}

TEST_F(TransferTest, DownloadEventsAndProgress) {
  // The inner question mark and equals sign are encoded so that size belongs to the redirect's
  // destination and not to the redirect request.
  const auto call = Download(json{{"url", Url("/redirect?code=302&to=/file%3Fsize%3D2000")}, {"taskId", "p"}});
  ASSERT_EQ(call->outcome(), CallRecorder::kSuccess);
  const auto headers = env.page().Of("onTaskHeadersReceived");
  ASSERT_EQ(headers.size(), 1u);
  // Downloads report the first response's headers, a redirect's included.
  EXPECT_EQ(headers[0]["header"]["X-Hop"], "redirect");
  // The exact count makes the test fail if another field is added to the event.
  EXPECT_EQ(headers[0].size(), 2u);
  const auto progress = env.page().Of("onTaskProgressUpdate");
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), json({{"taskId", "p"}, {"progress", 100.0}, {"totalBytesWritten", 2000},
                                   {"totalBytesExpectedToWrite", 2000}}));
  // The number of events seen when the answer came equals the final number, so no event follows
  // the answer.
  EXPECT_EQ(call->events_at_answer(), env.page().events.size());
  QString file = QString::fromStdString(call->data()["tempFilePath"]).mid(10);
  EXPECT_EQ(Read(file), Pattern(2000));

  // Drops the first task's events, so that those collected next belong to the chunked download
  // alone.
  env.page().Clear();
  Download(json{{"url", Url("/chunked?parts=xx,yyy")}, {"taskId", "u"}});
  const auto unknown = env.page().Of("onTaskProgressUpdate");
  ASSERT_FALSE(unknown.empty());
  // While the total is unknown the progress is 0; at the end the stack reports the total.
  for (size_t i = 0; i + 1 < unknown.size(); ++i) {
    EXPECT_EQ(unknown[i]["totalBytesExpectedToWrite"], -1);
    EXPECT_EQ(unknown[i]["progress"], 0.0);
  }
  // The chunks xx and yyy add up to 5 bytes.
  EXPECT_EQ(unknown.back(), json({{"taskId", "u"}, {"progress", 100.0}, {"totalBytesWritten", 5},
                                  {"totalBytesExpectedToWrite", 5}}));
}

// ---- uploads

TEST_F(TransferTest, MultipartBodyAsThePeerParsesIt) {
  Write("usr/docs/up.txt", "file body");
  const auto call = Upload(json{{"url", Url("/upload")},
                                {"filePath", "velfile://usr/docs/up.txt"},
                                {"name", "attachment"},
                                {"formData", {{"k", "v"}, {"n", 1}}},
                                {"taskId", "up"}});
  ASSERT_EQ(call->outcome(), CallRecorder::kSuccess) << call->data();
  EXPECT_EQ(call->data()["isBase64"], false);
  EXPECT_EQ(call->data()["statusCode"], 200);
  // The peer answers with a JSON description of what it received, and that arrives as a string in
  // data.
  const json parsed = json::parse(call->data()["data"].get<std::string>());
  // Only the start is compared because the boundary that follows is not fixed.
  EXPECT_EQ(parsed["content_type"].get<std::string>().rfind("multipart/form-data; boundary=", 0), 0u);
  ASSERT_EQ(parsed["parts"].size(), 2u);
  const json& form = parsed["parts"][0];
  // The lists are compared whole, so an additional header in either part fails the test.
  EXPECT_EQ(form["headers"], json::array({json::array({"Content-Type", "application/x-www-form-urlencoded"})}));
  // The form data travels as a single part with JSON text, where the number 1 stays unquoted. The
  // library sorts object keys, so k comes before n whatever the order given.
  EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(form["body_b64"])), R"({"k":"v","n":1})");
  const json& file = parsed["parts"][1];
  // Only the last component of the path becomes the file name, and the length 9 is that of "file
  // body".
  EXPECT_EQ(file["headers"], json::array({json::array({"Content-Disposition", R"(form-data; name="attachment"; filename="up.txt")"}),
                                          json::array({"Content-Length", "9"})}));
  EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(file["body_b64"])), "file body");
  EXPECT_EQ(env.page().Of("onTaskHeadersReceived").size(), 1u);
  const auto progress = env.page().Of("onTaskProgressUpdate");
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back()["progress"], 100.0);
  // The total isn't compared with a fixed number because it covers more than the 9 bytes of the
  // file.
  EXPECT_EQ(progress.back()["totalBytesSent"], progress.back()["totalBytesExpectedToSend"]);
}

TEST_F(TransferTest, UploadWithoutFormDataQuotedNamesAndOwnContentType) {
  Write("tmp/q.bin", "abc");
  const auto call = Upload(json{{"url", Url("/upload")}, {"filePath", "velfile://tmp/q.bin"}, {"name", R"(a"b\c)"}});
  const json parsed = json::parse(call->data()["data"].get<std::string>());
  ASSERT_EQ(parsed["parts"].size(), 1u);
  // Quotes and backslashes in the name each get a backslash in front, so a"b\c is sent as a\"b\\c.
  EXPECT_EQ(parsed["parts"][0]["headers"][0][1], R"(form-data; name="a\"b\\c"; filename="q.bin")");
  const auto own = Upload(json{{"url", Url("/echo")}, {"filePath", "velfile://tmp/q.bin"}, {"name", "f"},
                               {"header", {{"content-type", "application/octet-stream"}}}});
  // The flag makes the test fail when no content type comes back, as the loop alone would then
  // check nothing.
  bool matched = false;
  const json echoed = json::parse(own->data()["data"].get<std::string>());
  for (const auto& pair : echoed["headers"]) {
    // The name is compared without regard to case because the one echoed may not be spelled as it
    // was given.
    if (QString::fromStdString(pair[0]).compare("content-type", Qt::CaseInsensitive) == 0) {
      EXPECT_EQ(pair[1], "application/octet-stream");
      matched = true;
    }
  }
  EXPECT_TRUE(matched) << own->data();
}

TEST_F(TransferTest, UploadRefusalsAndServerFailure) {
  Write("usr/f.txt", "x");
  struct Case {
    json params;
    const char* err_msg;
  };
  const std::string url = Url("/upload");
  // Each entry has a single fault, so the message shows which check refused it. A missing,
  // non-string, outside or folder path all give "file not found", and line breaks in the name or
  // in a header value give "invalid header".
  const Case cases[] = {
      {json{{"filePath", "velfile://usr/f.txt"}, {"name", "f"}}, "URL不能为空"},
      {json{{"url", url}, {"name", "f"}}, "file not found"},
      {json{{"url", url}, {"filePath", 3}, {"name", "f"}}, "file not found"},
      {json{{"url", url}, {"filePath", "velfile://usr/f.txt"}}, "name not found"},
      {json{{"url", url}, {"filePath", "velfile://usr/missing.txt"}, {"name", "f"}}, "file not found"},
      {json{{"url", url}, {"filePath", "velfile://usr/../../../etc/passwd"}, {"name", "f"}}, "file not found"},
      {json{{"url", url}, {"filePath", "/etc/passwd"}, {"name", "f"}}, "file not found"},
      {json{{"url", url}, {"filePath", "velfile://usr"}, {"name", "f"}}, "file not found"},
      {json{{"url", url}, {"filePath", "velfile://usr/f.txt"}, {"name", "a\r\nX: y"}}, "invalid header"},
      {json{{"url", url}, {"filePath", "velfile://usr/f.txt"}, {"name", "f"}, {"header", {{"X-A", "\r"}}}},
       "invalid header"},
  };
  for (const auto& c : cases) {
    const auto call = Upload(c.params);
    EXPECT_EQ(call->outcome(), CallRecorder::kFail) << c.params.dump();
    EXPECT_EQ(call->data(), json({{"errMsg", c.err_msg}})) << c.params.dump();
  }
  // Checked before the request below, so it proves that none of the refused uploads was sent.
  EXPECT_TRUE(env.peer().Entries("http").empty());
  const auto failed = Upload(json{{"url", Url("/upload?status=500")}, {"filePath", "velfile://usr/f.txt"}, {"name", "f"}});
  EXPECT_EQ(failed->outcome(), CallRecorder::kFail);
  EXPECT_EQ(failed->data()["statusCode"], 500);
  // On a server error the response body itself is handed over in data.
  EXPECT_EQ(failed->data()["data"], R"({"error": "server failed"})");
  EXPECT_FALSE(failed->data().contains("isBase64"));
}

}  // namespace
}  // namespace com::quandrel::veltor::test
