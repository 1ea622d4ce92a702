// Both package readers on packages made by the packer: byte-exact round trips, passwords,
// damaged packages, and reads from several threads.
#include <zip.h>

#include <QTemporaryDir>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "package_fixtures.h"
#include "package_folder.h"
#include "packed_package_writer.h"
#include "storage/package_passwords.h"
#include "storage/package_reader.h"
#include "zip_package_writer.h"

namespace {

namespace fs = std::filesystem;
namespace packer = com::quandrel::veltor::packer;
using com::quandrel::veltor::util::PackageReader;

// The wrong password in ZipEntriesNeedTheirPassword differs from this one in the last character
// only.
constexpr char kPassword[] = "0123456789abcdef0123456789abcdef";

// Works with two folders: suite_dir_ holds the packages made once, dir_ belongs to a single test.
// Tests work on copies in dir_, so damage done by one test can't reach the next.
class PackageReaderTest : public ::testing::Test {
 protected:
  // The packer runs once per suite: zip packages with AES take a moment to write.
  static void SetUpTestSuite() {
    // Owned through a raw static pointer, because the folder must outlive the single fixture
    // objects; deleting it in TearDownTestSuite also removes the files.
    suite_dir_ = new QTemporaryDir;
    const fs::path dir = suite_dir_->path().toStdString();
    veltor_test::WriteTree(dir / "src", veltor_test::SampleTree());
    std::vector<packer::PackageFile> files;
    std::string error;
    // The tree must be on disk before it is listed. Both packages are written from the same list,
    // so the two readers can be held to the same expected entries.
    ASSERT_TRUE(packer::ListPackageFiles(dir / "src", &files, &error)) << error;
    ASSERT_TRUE(packer::WriteZipPackage(files, dir / "p.vkpkg", kPassword, &error)) << error;
    ASSERT_TRUE(packer::WritePackedPackage(files, dir / "p.vkpkgz", &error)) << error;
  }
  static void TearDownTestSuite() {
    // The derived fixtures run as suites of their own but share this static, so the packages are
    // made and removed once for each suite, and the pointer is cleared in between.
    delete suite_dir_;
    suite_dir_ = nullptr;
  }

  fs::path Dir() const { return dir_.path().toStdString(); }

  // A fresh copy of the sample tree's package; zip packages are encrypted with kPassword.
  fs::path Make(int kind) {
    // Any kind other than kZipPackage selects the packed file.
    const char* name = kind == PackageReader::kZipPackage ? "p.vkpkg" : "p.vkpkgz";
    // Overwriting lets a test call Make again and get an undamaged package under the same name.
    fs::copy_file(fs::path(suite_dir_->path().toStdString()) / name, Dir() / name,
                  fs::copy_options::overwrite_existing);
    return Dir() / name;
  }

  std::unique_ptr<PackageReader> OpenReader(int kind, const fs::path& path,
                                            const std::string& password = kPassword) {
    // kind must be one that Create knows, since the result is used unchecked. Open comes before
    // SetPassword because a zip reader without an archive refuses a password. SetPassword is
    // expected to succeed even for a wrong password, which shows only when an entry is read.
    auto reader = PackageReader::Create(kind);
    EXPECT_TRUE(reader->Open(path));
    EXPECT_TRUE(reader->SetPassword(password));
    return reader;
  }

  static QTemporaryDir* suite_dir_;
  QTemporaryDir dir_;
  // SampleTree gives the same bytes on every call, so this copy can stand for what SetUpTestSuite
  // packed.
  const veltor_test::Tree tree_ = veltor_test::SampleTree();
};

QTemporaryDir* PackageReaderTest::suite_dir_ = nullptr;

TEST_F(PackageReaderTest, FactoryKnowsTwoKinds) {
  EXPECT_EQ(PackageReader::Create(0), nullptr);
  EXPECT_EQ(PackageReader::Create(3), nullptr);
  EXPECT_NE(PackageReader::Create(PackageReader::kZipPackage), nullptr);
  EXPECT_NE(PackageReader::Create(PackageReader::kPackedPackage), nullptr);
}

class EveryKindTest : public PackageReaderTest, public ::testing::WithParamInterface<int> {};

TEST_P(EveryKindTest, ReadsEveryEntryByteExact) {
  auto reader = OpenReader(GetParam(), Make(GetParam()));
  for (const auto& [name, bytes] : tree_) {
    EXPECT_TRUE(reader->Exists(name)) << name;
    std::string out = "stale";  // an empty entry, too, replaces what the output held
    ASSERT_TRUE(reader->Read(name, &out)) << name;
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing the megabyte entry, as EXPECT_EQ
    // would.
    EXPECT_TRUE(out == bytes) << name;
  }
  std::string out;
  EXPECT_FALSE(reader->Exists("missing.js"));
  EXPECT_FALSE(reader->Read("missing.js", &out));
  // "static" occurs only as the folder part of entry names. The next check asks that a null output
  // is refused rather than written through.
  EXPECT_FALSE(reader->Read("static", &out)) << "a folder is no content";
  EXPECT_FALSE(reader->Read("app.json", nullptr));
}

TEST_P(EveryKindTest, SecondOpenKeepsTheFirstPackage) {
  const fs::path first = Make(GetParam());
  auto reader = OpenReader(GetParam(), first);
  veltor_test::WriteFile(Dir() / "other", "not a package");
  // A refused Open must leave the reader as it was: still open, and still answering from the first
  // package.
  EXPECT_FALSE(reader->Open(Dir() / "other"));
  EXPECT_TRUE(reader->IsOpen());
  EXPECT_TRUE(reader->Exists("app.json"));
}

TEST_P(EveryKindTest, ClosedReaderAnswersNothing) {
  auto reader = OpenReader(GetParam(), Make(GetParam()));
  reader->Close();
  std::string out;
  EXPECT_FALSE(reader->IsOpen());
  EXPECT_FALSE(reader->Exists("app.json"));
  EXPECT_FALSE(reader->Read("app.json", &out));
  reader->Close();  // closing twice is harmless
}

TEST_P(EveryKindTest, ServesConcurrentReadersConsistently) {
  auto reader = OpenReader(GetParam(), Make(GetParam()));
  const std::string& large = tree_.at("static/large.js");
  std::vector<std::thread> threads;
  // One slot for each thread, so the counts need no lock. All four must reach 5, which means 20
  // matching reads from one shared reader.
  std::vector<int> good(4, 0);
  for (int t = 0; t < 4; ++t) {
    // t is copied because the loop goes on changing it; the rest is captured by reference and
    // stays alive until the joins below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        std::string out;
        good[t] += reader->Read("static/large.js", &out) && out == large ? 1 : 0;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(good, std::vector<int>(4, 5));
}

// The parameter type is int, hence the casts. The last argument turns the kind into the end of the
// test name, "zip" or "packed".
INSTANTIATE_TEST_SUITE_P(Kinds, EveryKindTest,
                         ::testing::Values(int(PackageReader::kZipPackage),
                                           int(PackageReader::kPackedPackage)),
                         [](const auto& info) {
                           return info.param == PackageReader::kZipPackage ? "zip" : "packed";
                         });

// No package is opened here: unlike the zip reader, the packed one accepts a password without one.
TEST_F(PackageReaderTest, PackedReaderTakesAnyPassword) {
  auto reader = PackageReader::Create(PackageReader::kPackedPackage);
  EXPECT_TRUE(reader->SetPassword(""));
  EXPECT_TRUE(reader->SetPassword("whatever"));
}

TEST_F(PackageReaderTest, ZipEntriesNeedTheirPassword) {
  const fs::path path = Make(PackageReader::kZipPackage);
  std::string out;
  // Opening and setting this password both succeed; only the read of an entry reveals that it is
  // wrong, and it must leave the output empty.
  auto wrong = OpenReader(PackageReader::kZipPackage, path, "0123456789abcdef0123456789abcdee");
  EXPECT_TRUE(wrong->Exists("app.json")) << "names are not encrypted";
  EXPECT_FALSE(wrong->Read("app.json", &out));
  EXPECT_TRUE(out.empty());

  auto none = PackageReader::Create(PackageReader::kZipPackage);
  ASSERT_TRUE(none->Open(path));
  EXPECT_FALSE(none->Read("app.json", &out));
  EXPECT_FALSE(PackageReader::Create(PackageReader::kZipPackage)->SetPassword(kPassword))
      << "no archive to set it on";
}

// Md5Hex is compared with a known digest, while ZipPackagePassword is checked by its form alone:
// 32 lowercase hex digits that change with the text.
TEST_F(PackageReaderTest, DerivedPasswordsAreMd5HexOfWordAndText) {
  EXPECT_EQ(com::quandrel::veltor::util::Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  const std::string password = com::quandrel::veltor::util::ZipPackagePassword("1.0.5");
  EXPECT_EQ(password.size(), 32u);
  EXPECT_NE(password, com::quandrel::veltor::util::ZipPackagePassword("1.0.6"));
  EXPECT_EQ(password.find_first_not_of("0123456789abcdef"), std::string::npos);
}

// A damaged package: either it does not open or the damaged entry does not read; never a
// crash and never content with a missing or wrong part.
struct Damage {
  // Ends up in the test name, so it may hold only letters, digits and underscores.
  const char* name;
  int kind;
  // A plain function pointer: the lambdas in the table below can't capture anything.
  void (*damage)(const fs::path& package);
};

void Truncate(const fs::path& package, uint64_t keep) { fs::resize_file(package, keep); }

// Reads width bytes, at most four, as a little-endian number, starting from the highest: 2c 01
// gives 0x01 << 8 | 0x2c = 300. The cast to uint8_t keeps bytes above 0x7f from being
// sign-extended. The caller must make sure that at + width lies within bytes.
uint32_t Le(const std::string& bytes, size_t at, int width) {
  uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = value << 8 | uint8_t(bytes[at + i]);
  return value;
}

// Rewrites the package as a plain archive holding static/large.js uncompressed.
void StoreLargeEntryPlain(const fs::path& package) {
  // Must live until zip_close, which is when libzip reads the source; the 0 passed to
  // zip_source_buffer leaves the ownership here.
  const std::string bytes = veltor_test::SampleTree().at("static/large.js");
  // Without the removal zip_open would add to the packed archive instead of starting an empty one.
  fs::remove(package);
  zip_t* archive = zip_open(package.c_str(), ZIP_CREATE, nullptr);
  ASSERT_NE(archive, nullptr);
  zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
  const zip_int64_t index = zip_file_add(archive, "static/large.js", source, 0);
  ASSERT_GE(index, 0);
  // Stored bytes have no compressed stream that a flipped byte could break, and the entry gets no
  // encryption, so neither can reveal the damage.
  ASSERT_EQ(zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0), 0);
  ASSERT_EQ(zip_close(archive), 0);
}

// Flips one byte of the stored bytes of static/large.js, counted from their start (or from
// their end when negative). Its local header comes first in the archive.
void FlipEntryByte(const fs::path& package, long from) {
  std::string bytes = veltor_test::ReadFile(package);
  const std::string name = "static/large.js";
  const size_t at = bytes.find(name);
  ASSERT_NE(at, std::string::npos);
  // The name follows the 30 fixed bytes of the local header. The extra field, whose length is at
  // offset 28, lies between the name and the data; the stored size is at offset 18. With the
  // header at 0 and no extra field, the data starts at 30 + 15 = 45.
  const size_t header = at - 30;
  const size_t data = at + name.size() + Le(bytes, header + 28, 2);
  const size_t stored = Le(bytes, header + 18, 4);
  // From 1000 changes the 1001st stored byte, and -1 would change the last. The mask is not zero,
  // so the byte always differs afterwards.
  bytes[from >= 0 ? data + size_t(from) : data + stored - size_t(-from)] ^= 0x5a;
  veltor_test::WriteFile(package, bytes);
}

class DamagedReaderTest : public PackageReaderTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedReaderTest, RefusesWhatItCannotReadWhole) {
  const fs::path path = Make(GetParam().kind);
  GetParam().damage(path);
  auto reader = PackageReader::Create(GetParam().kind);
  // Refusing to open is one of the two accepted outcomes, so the test ends here as passed.
  if (!reader->Open(path)) return;
  // Set so that a failing read comes from the damage and not from a missing password.
  reader->SetPassword(kPassword);
  std::string out;
  EXPECT_FALSE(reader->Read("static/large.js", &out));
  // Also holds where the fault shows only after the whole entry has been read: the part already
  // read must not stay in the output.
  EXPECT_TRUE(out.empty());
}

// Half a zip lacks the directory at its end; a packed file cut to 16 bytes has its header but no
// index.
INSTANTIATE_TEST_SUITE_P(
    Damages, DamagedReaderTest,
    ::testing::Values(
        Damage{"zip_cut_in_half", PackageReader::kZipPackage,
               [](const fs::path& p) { Truncate(p, fs::file_size(p) / 2); }},
        Damage{"zip_entry_bytes_flipped", PackageReader::kZipPackage,
               [](const fs::path& p) { FlipEntryByte(p, 1000); }},
        // Only the CRC, checked at the end of the entry, can tell.
        Damage{"zip_stored_entry_byte_flipped", PackageReader::kZipPackage,
               [](const fs::path& p) {
                 // Replaces the whole package, so it has to come before the flip.
                 StoreLargeEntryPlain(p);
                 FlipEntryByte(p, 1000);
               }},
        Damage{"zip_empty_file", PackageReader::kZipPackage, [](const fs::path& p) { Truncate(p, 0); }},
        Damage{"packed_cut_in_half", PackageReader::kPackedPackage,
               [](const fs::path& p) { Truncate(p, fs::file_size(p) / 2); }},
        Damage{"packed_cut_after_header", PackageReader::kPackedPackage,
               [](const fs::path& p) { Truncate(p, 16); }},
        Damage{"packed_length_field_wrong", PackageReader::kPackedPackage,
               [](const fs::path& p) {
                 std::string bytes = veltor_test::ReadFile(p);
                 // Byte 7 is the highest of the little-endian length field, so the length becomes
                 // at least 0x7f000000, about 2.1 billion, far beyond the end of the file.
                 bytes[7] = '\x7f';
                 veltor_test::WriteFile(p, bytes);
               }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
