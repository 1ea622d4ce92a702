// The packed-package functions of the codec library: opening, the path walk, range reads,
// damaged packages and the zstd stream.
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <QTemporaryDir>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "business_internal.h"
#include "package_fixtures.h"
#include "packed_package_writer.h"

namespace {

namespace fs = std::filesystem;
using veltor_test::PackedBytes;

// Puts packages into a temporary folder and checks what the library's C functions return for them:
// statuses, sizes and bytes. One test goes through the packer; the others that need a package join
// an index text and a data block and pass the bytes to OpenBytes, which returns an owning handle.
// A package is refused at open when its header or index is damaged, and later, at stat and read,
// when a single entry is. The stream tests need no handle: they feed a zstd frame through start,
// update and end, then look at the written file.
struct HandleCloser {
  // unique_ptr does not call its deleter for a null pointer, so the empty Handle of a failed open
  // closes nothing.
  void operator()(vt_business_handle* handle) const { vt_sdkcore_business_close(handle); }
};
using Handle = std::unique_ptr<vt_business_handle, HandleCloser>;

class PackedPackageTest : public ::testing::Test {
 protected:
  fs::path Dir() const { return dir_.path().toStdString(); }

  // Writes bytes as a package file and opens it; *status receives the open status.
  Handle OpenBytes(const std::string& bytes, int32_t* status = nullptr) {
    // ReadOfAFileThatShrankIsRefused builds this same name to change the file under an open
    // handle, so both places must agree.
    const fs::path path = Dir() / "package.vkpkgz";
    veltor_test::WriteFile(path, bytes);
    // Starts as null so that an open which sets no handle comes back as an empty Handle, which the
    // damaged-package tests check for.
    vt_business_handle* handle = nullptr;
    const int32_t result = vt_business_open_status(path.c_str(), &handle);
    if (status) *status = result;
    return Handle(handle);
  }

  // Belongs to the fixture, so it outlives the Handle local to a test body: the package is closed
  // before its folder is removed.
  QTemporaryDir dir_;
};

// An index with one folder "a", a 100-byte file "a/b" at data offset 12 (written "0012"), an
// empty file "e" and a folder "f" without entries.
constexpr char kIndex[] =
    R"({"version":"1","files":{"a":{"files":{"b":{"size":100,"offset":"0012"}}},)"
    R"("e":{"size":0,"offset":"0"},"f":{"files":{}}}})";

// 12 filler bytes and then the 100 bytes of "a/b", 112 in all. The entry ends exactly where the
// data ends, so a file one byte shorter already cuts it. The letters repeat every 26 bytes, and a
// read from a wrong offset would start with "#" or another letter.
std::string Data() {
  std::string data(12, '#');
  for (int i = 0; i < 100; ++i) data += char('a' + i % 26);
  return data;
}

TEST_F(PackedPackageTest, PackerOutputReadsBackByteExact) {
  const veltor_test::Tree tree = veltor_test::SampleTree();
  veltor_test::WriteTree(Dir() / "src", tree);
  std::vector<com::quandrel::veltor::packer::PackageFile> files;
  std::string error;
  ASSERT_TRUE(com::quandrel::veltor::packer::ListPackageFiles(Dir() / "src", &files, &error));
  const fs::path package = Dir() / "out.vkpkgz";
  ASSERT_TRUE(com::quandrel::veltor::packer::WritePackedPackage(files, package, &error)) << error;

  Handle handle(vt_sdkcore_business_open(package.c_str()));
  ASSERT_TRUE(handle);
  for (const auto& [name, bytes] : tree) {
    vt_business_stat stat{};
    ASSERT_EQ(vt_sdkcore_business_file_stat(handle.get(), name.c_str(), &stat), 0) << name;
    EXPECT_EQ(stat.type, uint32_t(VT_BUSINESS_TYPE_FILE));
    // Must hold before the read below, whose buffer is sized from the source bytes and not from
    // the stat.
    ASSERT_EQ(stat.size, bytes.size()) << name;
    if (bytes.empty()) continue;  // an empty entry has nothing to read
    std::string read(bytes.size(), '\0');
    ASSERT_EQ(vt_sdkcore_business_read_all(handle.get(), name.c_str(), read.data(),
                                           uint32_t(read.size())),
              0);
    EXPECT_EQ(read, bytes) << name;
  }
  // Every name in the tree was just seen to be a file, so "pages/index" can be in the package only
  // as a folder on the way to files. Folders report size 0.
  vt_business_stat folder{};
  ASSERT_EQ(vt_sdkcore_business_file_stat(handle.get(), "pages/index", &folder), 0);
  EXPECT_EQ(folder.type, uint32_t(VT_BUSINESS_TYPE_FOLDER));
  EXPECT_EQ(folder.size, 0u);
}

// Status 0 means that the path leads to the 100-byte file "a/b"; other values are the expected
// refusal.
struct PathCase {
  const char* path;
  int32_t status;
};

class PackedPathTest : public PackedPackageTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(PackedPathTest, PathFormsNameTheSameEntries) {
  Handle handle = OpenBytes(PackedBytes(kIndex, Data()));
  ASSERT_TRUE(handle);
  vt_business_stat stat{};
  EXPECT_EQ(vt_sdkcore_business_file_stat(handle.get(), GetParam().path, &stat),
            GetParam().status);
  // The size is compared only after a successful stat; the refused paths have no entry to compare
  // with.
  if (GetParam().status == 0) {
    EXPECT_EQ(stat.size, 100u);
  }
}

// Extra slashes before, between and after the names are ignored as long as the path leads to
// "a/b". "a///" is refused even though the index has a folder "a", and "/" gives another status
// than the empty path. Names are case-sensitive, and a path cannot go on below a file, as "a/b/c"
// tries to.
INSTANTIATE_TEST_SUITE_P(
    Paths, PackedPathTest,
    ::testing::Values(PathCase{"a/b", 0}, PathCase{"/a/b", 0}, PathCase{"a//b", 0},
                      PathCase{"a/b/", 0}, PathCase{"a/b//", 0}, PathCase{"//a/b", 0},
                      PathCase{"a///", VT_BUSINESS_NO_ENTRY}, PathCase{"/", VT_BUSINESS_NO_ENTRY},
                      PathCase{"A/b", VT_BUSINESS_NO_ENTRY}, PathCase{"a/c", VT_BUSINESS_NO_ENTRY},
                      PathCase{"a/b/c", VT_BUSINESS_NO_ENTRY},
                      PathCase{"", VT_BUSINESS_EMPTY_PATH}));

TEST_F(PackedPackageTest, RangeReadsStopAtTheEntryEnd) {
  Handle handle = OpenBytes(PackedBytes(kIndex, Data()));
  ASSERT_TRUE(handle);
  const std::string entry = Data().substr(12);

  // The X filling shows which bytes the call wrote. A read of 100 from offset 40 finds 100 - 40 =
  // 60 bytes: length is lowered to 60 and the other 40 bytes of the buffer become zero.
  std::string buffer(100, 'X');
  uint32_t length = 100;
  ASSERT_EQ(vt_sdkcore_business_read(handle.get(), "a/b", buffer.data(), &length, 40), 0);
  EXPECT_EQ(length, 60u);
  EXPECT_EQ(buffer.substr(0, 60), entry.substr(40));
  EXPECT_EQ(buffer.substr(60), std::string(40, '\0'));

  std::string untouched(10, 'X');
  // The length goes in as the buffer size and comes out as the count read, so it has to be set
  // again before each call.
  length = 10;
  // Offset 100 equals the size of the entry, one past its last byte 99. That is an error and not a
  // read of zero bytes, and the buffer keeps its content. The empty entry "e" follows the same
  // rule, as offset 0 is already its end.
  EXPECT_EQ(vt_sdkcore_business_read(handle.get(), "a/b", untouched.data(), &length, 100),
            VT_BUSINESS_BAD_OFFSET);
  EXPECT_EQ(untouched, std::string(10, 'X'));
  EXPECT_EQ(vt_sdkcore_business_read_all(handle.get(), "e", untouched.data(), 10),
            VT_BUSINESS_BAD_OFFSET)
      << "an empty entry cannot be read";
  EXPECT_EQ(vt_sdkcore_business_read_all(handle.get(), "f", untouched.data(), 10),
            VT_BUSINESS_NO_SIZE)
      << "a folder cannot be read";

  // Leading zeros do not make the offset octal: 0012 read as octal would be 10, and the result
  // would begin with two "#" bytes.
  std::string all(100, '\0');
  ASSERT_EQ(vt_sdkcore_business_read_all(handle.get(), "a/b", all.data(), 100), 0);
  EXPECT_EQ(all, entry) << "offset text 0012 means 12";
}

struct DamagedPackage {
  const char* name;
  std::string bytes;
  int32_t status;
};

class DamagedPackageTest : public PackedPackageTest,
                           public ::testing::WithParamInterface<DamagedPackage> {};

// The caller gets both signs of a refusal, no handle and a status that tells the kind of damage.
TEST_P(DamagedPackageTest, IsRefusedWithItsStatus) {
  int32_t status = 0;
  Handle handle = OpenBytes(GetParam().bytes, &status);
  EXPECT_FALSE(handle);
  EXPECT_EQ(status, GetParam().status);
}

std::vector<DamagedPackage> DamagedPackages() {
  const std::string good = PackedBytes(kIndex, Data());
  // The last argument of PackedBytes replaces the stated length. That length counts 8 bytes on top
  // of the sealed index, which is why 8 goes with an empty index and 7 is too small for any. With
  // no data behind the index, sealed + 9 claims one byte more than the file has.
  const uint32_t sealed = uint32_t(veltor_test::Seal(kIndex).size());
  return {
      {"empty_file", "", VT_BUSINESS_SHORT_READ},
      {"seven_bytes", good.substr(0, 7), VT_BUSINESS_SHORT_READ},
      {"header_only", good.substr(0, 16), VT_BUSINESS_SHORT_READ},
      {"index_cut", good.substr(0, 16 + sealed / 2), VT_BUSINESS_SHORT_READ},
      {"length_below_eight", PackedBytes(kIndex, Data(), 7), VT_BUSINESS_SHORT_READ},
      {"length_zero", PackedBytes(kIndex, Data(), 0), VT_BUSINESS_SHORT_READ},
      {"length_4g", PackedBytes(kIndex, Data(), 0xffffffffu), VT_BUSINESS_SHORT_READ},
      {"length_past_end", PackedBytes(kIndex, "", sealed + 9), VT_BUSINESS_SHORT_READ},
      {"empty_index", PackedBytes("", Data(), 8), VT_BUSINESS_INDEX_NOT_JSON},
      {"index_not_json", PackedBytes("{\"files\": {", Data()), VT_BUSINESS_INDEX_NOT_JSON},
      {"index_not_sealed", std::string(4, '\0') + "\x14\0\0\0" + std::string(8, '\0') +
                               "{\"files\":{\"a\":{}}}" + Data(),
       VT_BUSINESS_INDEX_NOT_JSON},
  };
}

// Test names may hold only letters, digits and underscores, so the name of a new case has to keep
// to them.
INSTANTIATE_TEST_SUITE_P(Packages, DamagedPackageTest, ::testing::ValuesIn(DamagedPackages()),
                         [](const auto& info) { return std::string(info.param.name); });

// A file that is not there has a status of its own, while one that exists but is empty is a short
// read.
TEST_F(PackedPackageTest, MissingFileCannotBeOpened) {
  vt_business_handle* handle = nullptr;
  EXPECT_EQ(vt_business_open_status((Dir() / "none.vkpkgz").c_str(), &handle),
            VT_BUSINESS_CANNOT_OPEN);
  EXPECT_EQ(handle, nullptr);
}

// One bad entry in an otherwise good index. The package itself opens, and the damage shows only
// when the entry is used.
struct DamagedEntry {
  const char* name;
  const char* entry;  // JSON of the entry "x"
  int32_t status;
};

class DamagedEntryTest : public PackedPackageTest,
                         public ::testing::WithParamInterface<DamagedEntry> {};

TEST_P(DamagedEntryTest, IsNeitherStattedNorRead) {
  const std::string index = std::string(R"({"files":{"x":)") + GetParam().entry + "}}";
  // 64 data bytes are the bound that the offsets and sizes of the cases are measured against.
  Handle handle = OpenBytes(PackedBytes(index, std::string(64, 'd')));
  ASSERT_TRUE(handle);
  vt_business_stat stat{};
  EXPECT_EQ(vt_sdkcore_business_file_stat(handle.get(), "x", &stat), GetParam().status);
  std::string buffer(64, '\0');
  // Stat and read have to agree, so a caller that reads without a stat before it is refused with
  // the same status.
  EXPECT_EQ(vt_sdkcore_business_read_all(handle.get(), "x", buffer.data(), 64), GetParam().status);
}

// A missing field, a wrong JSON type or a negative size gives NO_SIZE; well-formed values that
// leave the 64 data bytes give SHORT_READ. Offset 57 with size 8 ends at 65, one too far.
// 4294967296 is 2^32 and would turn into a valid 0 if cut to 32 bits, and the 20-digit offset does
// not fit into 64 bits. An offset of -16 would point back in front of the data.
INSTANTIATE_TEST_SUITE_P(
    Entries, DamagedEntryTest,
    ::testing::Values(
        DamagedEntry{"negative_size", R"({"size":-1,"offset":"0"})", VT_BUSINESS_NO_SIZE},
        DamagedEntry{"size_as_text", R"({"size":"8","offset":"0"})", VT_BUSINESS_NO_SIZE},
        DamagedEntry{"no_offset", R"({"size":8})", VT_BUSINESS_NO_SIZE},
        DamagedEntry{"offset_as_number", R"({"size":8,"offset":0})", VT_BUSINESS_NO_SIZE},
        DamagedEntry{"ends_one_past_file", R"({"size":8,"offset":"57"})",
                     VT_BUSINESS_SHORT_READ},
        DamagedEntry{"starts_past_file", R"({"size":1,"offset":"4096"})",
                     VT_BUSINESS_SHORT_READ},
        DamagedEntry{"negative_offset", R"({"size":8,"offset":"-16"})", VT_BUSINESS_SHORT_READ},
        DamagedEntry{"offset_beyond_64_bits", R"({"size":8,"offset":"99999999999999999999"})",
                     VT_BUSINESS_SHORT_READ},
        DamagedEntry{"offset_wraps_32_bits", R"({"size":8,"offset":"4294967296"})",
                     VT_BUSINESS_SHORT_READ},
        DamagedEntry{"size_2g", R"({"size":2147483647,"offset":"0"})", VT_BUSINESS_SHORT_READ}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PackedPackageTest, ReadOfAFileThatShrankIsRefused) {
  Handle handle = OpenBytes(PackedBytes(kIndex, Data()));
  ASSERT_TRUE(handle);
  const fs::path path = Dir() / "package.vkpkgz";
  // Cuts the file in place after the open has succeeded. "a/b" then has 99 of its 100 bytes left,
  // so the read must notice the missing byte itself instead of relying on what held at open.
  fs::resize_file(path, fs::file_size(path) - 1);
  std::string buffer(100, '\0');
  EXPECT_EQ(vt_sdkcore_business_read_all(handle.get(), "a/b", buffer.data(), 100),
            VT_BUSINESS_SHORT_READ);
}

TEST_F(PackedPackageTest, CallsWithoutHandleOrIndexAreRefused) {
  vt_business_stat stat{};
  char buffer[4];
  uint32_t length = 4;
  EXPECT_EQ(vt_sdkcore_business_file_stat(nullptr, "a", &stat), VT_BUSINESS_NO_HANDLE);
  EXPECT_EQ(vt_sdkcore_business_read(nullptr, "a", buffer, &length, 0), VT_BUSINESS_NO_HANDLE);
  // A handle that was created but never opened has no index. Its status differs from that of a
  // null handle.
  vt_business_handle empty;
  EXPECT_EQ(vt_sdkcore_business_file_stat(&empty, "a", &stat), VT_BUSINESS_NO_INDEX);
  EXPECT_EQ(vt_sdkcore_business_read_all(&empty, "a", buffer, 4), VT_BUSINESS_NO_INDEX);
  EXPECT_EQ(vt_sdkcore_business_close(nullptr), 0);
}

TEST_F(PackedPackageTest, InfoIsCutToTheAreaButReportsItsFullLength) {
  char area[128];
  // In: the size of the area. Out: the length of the whole text without its final zero byte, even
  // if the area was too small.
  uint32_t length = sizeof area;
  ASSERT_EQ(vt_sdkcore_business_info(area, &length), 0);
  const std::string text = std::string("{\"version\": \"1.17.0\",\"arch\": \"") +
                           __VELTOR_LIBSDKCORE_SYSTEM_ARCH__ + "\",\"system\":\"" +
                           __VELTOR_LIBSDKCORE_SYSTEM_NAME__ + "\",\"desc\":\"info\"}";
  EXPECT_EQ(std::string(area), text);
  EXPECT_EQ(length, text.size());

  char small[10];
  // Without this filling, a zero byte already in the area could pass for the terminator. Of the 10
  // bytes, 9 hold text and the last one ends the string.
  std::memset(small, 'X', sizeof small);
  length = sizeof small;
  ASSERT_EQ(vt_sdkcore_business_info(small, &length), 0);
  EXPECT_EQ(std::string(small), text.substr(0, 9));
  EXPECT_EQ(length, text.size());
}

std::string Compress(const std::string& bytes) {
  // compressBound gives the largest size a frame of this input can have, so one call is enough;
  // the string is then cut to the real size.
  std::string frame(ZSTD_compressBound(bytes.size()), '\0');
  frame.resize(ZSTD_compress(frame.data(), frame.size(), bytes.data(), bytes.size(), 3));
  return frame;
}

// Bytes that compress well, so one small input chunk expands to more than a full output buffer.
std::string Compressible() {
  std::string bytes;
  // Lines repeat after 977 numbers, about 8.7 KB, so zstd finds long matches. The loop stops once
  // 2 MiB are reached.
  for (int i = 0; bytes.size() < (2u << 20); ++i) bytes += "line " + std::to_string(i % 977) + "\n";
  return bytes;
}

class StreamChunkTest : public PackedPackageTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(StreamChunkTest, DecompressesTheSameWhateverTheChunkSize) {
  const std::string original = Compressible();
  const std::string frame = Compress(original);
  // Neither "new" nor "folder" exists yet, so starting the stream has to create both.
  const fs::path target = Dir() / "new" / "folder" / "package.vkpkgz";
  vt_business_stream* stream = vt_sdkcore_business_decompress_stream_start(target.c_str());
  ASSERT_NE(stream, nullptr);
  // Parameter 0 stands for the whole frame in one update. A step of 0 would keep the loop below
  // from ending.
  const size_t chunk = GetParam() ? GetParam() : frame.size();
  for (size_t at = 0; at < frame.size(); at += chunk) {
    ASSERT_EQ(vt_sdkcore_business_decompress_stream_update(
                  stream, frame.data() + at, std::min(chunk, frame.size() - at)),
              0);
  }
  ASSERT_EQ(vt_sdkcore_business_decompress_stream_end(stream), 0);
  // Read only after the end call, which completes the file. Comparing inside EXPECT_TRUE keeps 2
  // MiB of text out of a failure message.
  EXPECT_TRUE(veltor_test::ReadFile(target) == original);
  struct stat info {};
  ASSERT_EQ(::stat((Dir() / "new").c_str(), &info), 0);
  // The mask drops the file type bits of st_mode. Created folders and the file are open to their
  // owner only.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// One byte at a time splits every header and block of the frame across updates, so the stream has
// to keep its state between calls.
INSTANTIATE_TEST_SUITE_P(Chunks, StreamChunkTest, ::testing::Values(size_t(0), size_t(1), size_t(7),
                                                                    size_t(16384)));

TEST_F(PackedPackageTest, StreamReportsBytesThatAreNoZstdFrame) {
  vt_business_stream* stream =
      vt_sdkcore_business_decompress_stream_start((Dir() / "out").c_str());
  ASSERT_NE(stream, nullptr);
  const std::string garbage = "this is not a zstd frame at all";
  EXPECT_EQ(vt_sdkcore_business_decompress_stream_update(stream, garbage.data(), garbage.size()),
            VT_BUSINESS_STREAM_ZSTD_ERROR);
  // A stream that reported an error must still be ended, and ending it returns 0.
  EXPECT_EQ(vt_sdkcore_business_decompress_stream_end(stream), 0);
  // Relies on the first stream having left "out" behind as a plain file.
  EXPECT_EQ(vt_sdkcore_business_decompress_stream_start((Dir() / "out" / "x").c_str()), nullptr)
      << "a file stands where a folder must be";
}

}  // namespace
