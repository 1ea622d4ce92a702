// The packer's command line: usage, password options, output forms, and what it refuses to
// pack (with the cause named).
#include <QProcess>
#include <QTemporaryDir>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "package_fixtures.h"
#include "storage/package_passwords.h"
#include "storage/package_reader.h"
#include "veltor_sdkcore_business.h"

namespace {

namespace fs = std::filesystem;
namespace util = com::quandrel::veltor::util;
using util::PackageReader;

// Runs the packer as a separate process and judges it by its exit status, its printed text and the
// packages it leaves. The fixture provides a small valid applet folder; tests pass it with
// different options, or build other folders, and read results back through PackageReader or the
// decompression stream. Status 0 means done, 1 that the input or output cannot be used, and 2 that
// the command line is wrong.
struct PackerRun {
  int status;
  // Standard output and error output in one text, so a test can search for a message without
  // knowing which of the two carried it.
  std::string output;
};

PackerRun Packer(const QStringList& arguments) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(QStringLiteral(VELTOR_PACKER_PATH), arguments);
  // Gives the packer up to 60 seconds. The wait must come before the exit status and output are
  // collected, as both are complete only when the process has ended.
  EXPECT_TRUE(process.waitForFinished(60000));
  // A crash becomes -1, which cannot be mistaken for the packer's own statuses 0, 1 and 2.
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          process.readAll().toStdString()};
}

class PackerCliTest : public ::testing::Test {
 protected:
  // A one-package applet with a script of its own.
  void SetUp() override {
    // app.json at the root brings in the applet checks, so the listed page and service.html have
    // to be present or packing this folder would end with status 1. "a/b.js" is the file that
    // tests read back.
    veltor_test::WriteTree(Src(), {{"app.json", R"({"pages": ["pages/index/index"]})"},
                                   {"pages/index/index.html", "<p>vtapp1</p>"},
                                   {"service.html", "<script></script>"},
                                   {"a/b.js", "b();"}});
  }
  fs::path Dir() const { return dir_.path().toStdString(); }
  // Outputs go next to this folder and not into it, so a package does not become input of a later
  // run.
  fs::path Src() const { return Dir() / "src"; }
  QString Q(const fs::path& path) const { return QString::fromStdString(path.string()); }

  QTemporaryDir dir_;
};

TEST_F(PackerCliTest, ExplainsItselfAndRefusesBadUse) {
  const PackerRun help = Packer({QStringLiteral("--help")});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("Usage: veltor_packer"), std::string::npos);
  // Status 2 covers no arguments at all, an unknown option, an unknown format and an option whose
  // value is missing.
  EXPECT_EQ(Packer({}).status, 2);
  EXPECT_EQ(Packer({QStringLiteral("--bogus"), Q(Src()), Q(Dir() / "o")}).status, 2);
  EXPECT_EQ(Packer({QStringLiteral("--format"), QStringLiteral("tar"), Q(Src()), Q(Dir() / "o")}).status, 2);
  EXPECT_EQ(Packer({QStringLiteral("--app-id")}).status, 2);
  // This command line is well formed, so a source folder that does not exist is status 1 and not
  // 2.
  const PackerRun missing = Packer({Q(Dir() / "none"), Q(Dir() / "o.vkpkg")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.output.find("not a folder"), std::string::npos);
}

// The options given to the packer, and the password that must then open the entries.
struct PasswordCase {
  const char* name;
  QStringList options;
  std::string password;
};

class PackerPasswordTest : public PackerCliTest,
                           public ::testing::WithParamInterface<PasswordCase> {};

TEST_P(PackerPasswordTest, ProtectsZipEntriesWithTheDerivedPassword) {
  const fs::path out = Dir() / "out.vkpkg";
  // The options go in front of the source folder and the output path.
  ASSERT_EQ(Packer(GetParam().options + QStringList{Q(Src()), Q(out)}).status, 0);
  auto reader = PackageReader::Create(PackageReader::kZipPackage);
  ASSERT_TRUE(reader->Open(out));
  std::string content;
  // The package opens without a password; only reading an entry needs one. This failed read shows
  // that the entry is really encrypted, as otherwise the read after SetPassword would prove
  // nothing.
  EXPECT_FALSE(reader->Read("a/b.js", &content)) << "entries are encrypted";
  // The password is set on the reader that is already open, and the failed read before it does no
  // harm.
  ASSERT_TRUE(reader->SetPassword(GetParam().password));
  ASSERT_TRUE(reader->Read("a/b.js", &content));
  EXPECT_EQ(content, "b();");
}

// An explicit password is used as given. A framework version and an app id both go through
// ZipPackagePassword, while the offline forms have functions of their own, and the offline base
// library takes no value. The expected passwords come from the runtime's own functions, so packer
// and runtime cannot drift apart unnoticed.
INSTANTIATE_TEST_SUITE_P(
    Passwords, PackerPasswordTest,
    ::testing::Values(
        PasswordCase{"explicit", {QStringLiteral("--password"), QStringLiteral("pw")}, "pw"},
        PasswordCase{"framework",
                     {QStringLiteral("--framework-version"), QStringLiteral("1.0.5")},
                     util::ZipPackagePassword("1.0.5")},
        PasswordCase{"applet", {QStringLiteral("--app-id"), QStringLiteral("vt42")},
                     util::ZipPackagePassword("vt42")},
        PasswordCase{"offline_base", {QStringLiteral("--offline-base")},
                     util::OfflineBaseLibraryPassword()},
        PasswordCase{"offline_applet", {QStringLiteral("--offline-applet"), QStringLiteral("vt42")},
                     util::OfflineAppletPassword("vt42")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PackerCliTest, PackedFormFollowsTheOutputNameAndCompressesOnRequest) {
  const fs::path packed = Dir() / "out.vkpkgz";
  // No format is given here: the ending .vkpkgz alone selects the packed form.
  ASSERT_EQ(Packer({Q(Src()), Q(packed)}).status, 0);
  auto reader = PackageReader::Create(PackageReader::kPackedPackage);
  ASSERT_TRUE(reader->Open(packed));
  std::string content;
  ASSERT_TRUE(reader->Read("a/b.js", &content));
  EXPECT_EQ(content, "b();");

  const fs::path compressed = Dir() / "out.vkpkg.z";
  // The ending .z does not name the packed form, so the format has to be stated.
  ASSERT_EQ(Packer({QStringLiteral("--format"), QStringLiteral("packed"), QStringLiteral("--zstd"),
                    Q(Src()), Q(compressed)})
                .status,
            0);
  // The uncompressed package, named after the output, must not stay behind.
  EXPECT_FALSE(fs::exists(Dir() / "out.vkpkg.z.uncompressed"));
  const fs::path restored = Dir() / "restored.vkpkgz";
  vt_business_stream* stream = vt_sdkcore_business_decompress_stream_start(restored.c_str());
  const std::string frame = veltor_test::ReadFile(compressed);
  ASSERT_EQ(vt_sdkcore_business_decompress_stream_update(stream, frame.data(), frame.size()), 0);
  // The restored file is compared only after the stream has ended and the file is complete.
  ASSERT_EQ(vt_sdkcore_business_decompress_stream_end(stream), 0);
  // Two separate runs over the same folder have to give identical bytes, so the packed form must
  // not contain anything that changes from run to run, such as the time.
  EXPECT_TRUE(veltor_test::ReadFile(restored) == veltor_test::ReadFile(packed));
}

// The cause is a part of the expected message, not the whole text.
struct FolderCase {
  const char* name;
  veltor_test::Tree tree;
  std::string cause;  // empty: the folder is packed
};

// The applet checks run on a folder with app.json at its root; other folders (sub-packages,
// the base library, the built-in scripts) are packed as they are, but never an empty one.
TEST_F(PackerCliTest, PacksOnlyWhatCanBeAPackageAndNamesTheCause) {
  const std::string one_page = R"({"pages": ["pages/a/index", "pages/b/index"]})";
  // The second page lies outside the top "pages" folder. With __subPackageConfig.json present it
  // may be absent, as the main package case shows, while a missing pages/z/index is still an
  // error. Such a main package needs common.app.js in place of service.html.
  const std::string with_sub = R"({"pages": ["pages/a/index", "sub/pages/c/index"]})";
  const std::vector<FolderCase> cases = {
      {"empty", {}, "holds no files"},
      {"not json", {{"app.json", "{\"pages\": ["}, {"service.html", ""}}, "app.json is not valid JSON"},
      {"not an object", {{"app.json", "[]"}, {"service.html", ""}}, "app.json is not a JSON object"},
      {"no pages", {{"app.json", "{}"}, {"service.html", ""}}, "no \"pages\" list"},
      {"empty pages", {{"app.json", R"({"pages": []})"}, {"service.html", ""}}, "no \"pages\" list"},
      {"page not a text", {{"app.json", R"({"pages": [7]})"}, {"service.html", ""}}, "every entry of \"pages\""},
      {"page missing",
       {{"app.json", one_page}, {"pages/a/index.html", ""}, {"service.html", ""}},
       "app.json lists the page pages/b/index, but the folder has no pages/b/index.html"},
      {"no service page", {{"app.json", one_page}, {"pages/a/index.html", ""}, {"pages/b/index.html", ""}},
       "no service page"},
      {"one package", {{"app.json", one_page}, {"pages/a/index.html", ""}, {"pages/b/index.html", ""},
                       {"service.html", ""}}, ""},
      {"sub-package page of its own folder missing",
       {{"app.json", R"({"pages": ["pages/a/index", "pages/z/index"]})"}, {"__subPackageConfig.json", "{}"},
        {"pages/a/index.html", ""}, {"pageframe.js", ""}},
       "app.json lists the page pages/z/index"},
      {"sub-packages without entry script",
       {{"app.json", with_sub}, {"__subPackageConfig.json", "{}"}, {"pages/a/index.html", ""}},
       "no service entry script"},
      {"main package of sub-packages",
       {{"app.json", with_sub}, {"__subPackageConfig.json", "{}"}, {"pages/a/index.html", ""}, {"common.app.js", ""}},
       ""},
      {"sub-package", {{"__subPackageConfig.json", "{}"}, {"sub/pages/c/index.html", ""}}, ""},
      {"scripts", {{"__veltor_scripts__/preview/index.html", ""}}, ""},
  };
  int n = 0;
  for (const FolderCase& c : cases) {
    // A folder per case, case1, case2 and so on, keeps files of one case from completing another.
    const fs::path folder = Dir() / ("case" + std::to_string(++n));
    // The empty case has no file to write, so its folder is made here. If it did not exist, the
    // packer would report "not a folder" instead of "holds no files".
    fs::create_directories(folder);
    veltor_test::WriteTree(folder, c.tree);
    // Both endings are tried because the checks have to hold for the zip form and the packed form
    // alike.
    for (const char* name : {"p.vkpkg", "p.vkpkgz"}) {
      // Gives a path beside the folder, such as case1-p.vkpkg. Inside it, the first output would
      // be packed by the second run, and the empty folder would no longer be empty.
      const fs::path out = folder.string() + "-" + name;
      const PackerRun run = Packer({Q(folder), Q(out)});
      if (c.cause.empty()) {
        EXPECT_EQ(run.status, 0) << c.name << " " << name << ": " << run.output;
        EXPECT_TRUE(fs::exists(out)) << c.name << " " << name;
      } else {
        EXPECT_EQ(run.status, 1) << c.name << " " << name;
        EXPECT_NE(run.output.find(c.cause), std::string::npos) << c.name << " " << name << ": " << run.output;
        // A refusal must not leave a package, not even a partial one, that could be taken for a
        // good one.
        EXPECT_FALSE(fs::exists(out)) << c.name << " " << name;
      }
    }
  }
}

TEST_F(PackerCliTest, AMissingOutputFolderIsNamedAsSuch) {
  for (const char* name : {"p.vkpkg", "p.vkpkgz"}) {
    // The source folder is valid, so the missing output folder is the only possible cause, and the
    // message has to give its full path.
    const PackerRun run = Packer({Q(Src()), Q(Dir() / "no-such-folder" / name)});
    EXPECT_EQ(run.status, 1) << name;
    EXPECT_NE(run.output.find("no folder " + (Dir() / "no-such-folder").string()), std::string::npos)
        << name << ": " << run.output;
  }
}

}  // namespace
