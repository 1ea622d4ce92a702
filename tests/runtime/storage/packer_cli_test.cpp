// The packer's command line: usage, password options and output forms.
#include <QProcess>
#include <QTemporaryDir>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "package_fixtures.h"
#include "storage/package_passwords.h"
#include "storage/package_reader.h"
#include "veltor_sdkcore_business.h"

namespace {

namespace fs = std::filesystem;
namespace util = com::quandrel::veltor::util;
using util::PackageReader;

struct PackerRun {
  int status;
  std::string output;
};

PackerRun Packer(const QStringList& arguments) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(QStringLiteral(VELTOR_PACKER_PATH), arguments);
  EXPECT_TRUE(process.waitForFinished(60000));
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          process.readAll().toStdString()};
}

class PackerCliTest : public ::testing::Test {
 protected:
  void SetUp() override { veltor_test::WriteTree(Src(), {{"app.json", "{}"}, {"a/b.js", "b();"}}); }
  fs::path Dir() const { return dir_.path().toStdString(); }
  fs::path Src() const { return Dir() / "src"; }
  QString Q(const fs::path& path) const { return QString::fromStdString(path.string()); }

  QTemporaryDir dir_;
};

TEST_F(PackerCliTest, ExplainsItselfAndRefusesBadUse) {
  const PackerRun help = Packer({QStringLiteral("--help")});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("Usage: veltor_packer"), std::string::npos);
  EXPECT_EQ(Packer({}).status, 2);
  EXPECT_EQ(Packer({QStringLiteral("--bogus"), Q(Src()), Q(Dir() / "o")}).status, 2);
  EXPECT_EQ(Packer({QStringLiteral("--format"), QStringLiteral("tar"), Q(Src()), Q(Dir() / "o")}).status, 2);
  EXPECT_EQ(Packer({QStringLiteral("--app-id")}).status, 2);
  const PackerRun missing = Packer({Q(Dir() / "none"), Q(Dir() / "o.vkpkg")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.output.find("not a folder"), std::string::npos);
}

struct PasswordCase {
  const char* name;
  QStringList options;
  std::string password;
};

class PackerPasswordTest : public PackerCliTest,
                           public ::testing::WithParamInterface<PasswordCase> {};

TEST_P(PackerPasswordTest, ProtectsZipEntriesWithTheDerivedPassword) {
  const fs::path out = Dir() / "out.vkpkg";
  ASSERT_EQ(Packer(GetParam().options + QStringList{Q(Src()), Q(out)}).status, 0);
  auto reader = PackageReader::Create(PackageReader::kZipPackage);
  ASSERT_TRUE(reader->Open(out));
  std::string content;
  EXPECT_FALSE(reader->Read("a/b.js", &content)) << "entries are encrypted";
  ASSERT_TRUE(reader->SetPassword(GetParam().password));
  ASSERT_TRUE(reader->Read("a/b.js", &content));
  EXPECT_EQ(content, "b();");
}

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
  ASSERT_EQ(Packer({Q(Src()), Q(packed)}).status, 0);
  auto reader = PackageReader::Create(PackageReader::kPackedPackage);
  ASSERT_TRUE(reader->Open(packed));
  std::string content;
  ASSERT_TRUE(reader->Read("a/b.js", &content));
  EXPECT_EQ(content, "b();");

  const fs::path compressed = Dir() / "out.vkpkg.z";
  ASSERT_EQ(Packer({QStringLiteral("--format"), QStringLiteral("packed"), QStringLiteral("--zstd"),
                    Q(Src()), Q(compressed)})
                .status,
            0);
  EXPECT_FALSE(fs::exists(Dir() / "out.vkpkg.z.uncompressed"));
  const fs::path restored = Dir() / "restored.vkpkgz";
  vt_business_stream* stream = vt_sdkcore_business_decompress_stream_start(restored.c_str());
  const std::string frame = veltor_test::ReadFile(compressed);
  ASSERT_EQ(vt_sdkcore_business_decompress_stream_update(stream, frame.data(), frame.size()), 0);
  ASSERT_EQ(vt_sdkcore_business_decompress_stream_end(stream), 0);
  EXPECT_TRUE(veltor_test::ReadFile(restored) == veltor_test::ReadFile(packed));
}

TEST_F(PackerCliTest, EmptyFolderMakesAnEmptyPackageOfEitherForm) {
  fs::create_directories(Dir() / "empty");
  for (const char* name : {"e.vkpkg", "e.vkpkgz"}) {
    const fs::path out = Dir() / name;
    ASSERT_EQ(Packer({Q(Dir() / "empty"), Q(out)}).status, 0) << name;
    const int kind = out.extension() == ".vkpkgz" ? PackageReader::kPackedPackage
                                                  : PackageReader::kZipPackage;
    auto reader = PackageReader::Create(kind);
    EXPECT_TRUE(reader->Open(out)) << name;
    EXPECT_FALSE(reader->Exists("app.json"));
  }
}

}  // namespace
