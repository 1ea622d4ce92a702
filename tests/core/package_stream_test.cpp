// What the package stream may expand to: a small compressed input that claims little (or
// nothing) can never fill the disk. The bound comes from the size the package's own header
// and index declare, and from the overall cap.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "package_bytes.h"
#include "veltor_sdkcore_business.h"

namespace {

using veltor_test::CompressWithZeros;
using veltor_test::OneFilePackage;

constexpr uint64_t kMiB = 1u << 20;

uint64_t FileSize(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? uint64_t(info.st_size) : 0;
}

class PackageStream : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/veltor-package-stream-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  // Feeds the input in chunks of `chunk` bytes; the first result that is not 0 (or 0).
  static int32_t Feed(vt_business_stream* stream, const std::string& input, size_t chunk) {
    for (size_t at = 0; at < input.size(); at += chunk) {
      const int32_t result =
          vt_sdkcore_business_decompress_stream_update(stream, input.data() + at, std::min(chunk, input.size() - at));
      if (result != 0) return result;
    }
    return 0;
  }

  std::string dir_;
};

struct BoundCase {
  const char* name;
  std::function<std::string()> input;
  uint64_t cap;           // 0: the build's package limit
  int32_t result;         // of the stream as a whole
  uint64_t most_written;  // what may reach the file at most
  size_t chunk;
};

const std::string& SmallPackage() {
  static const std::string package = OneFilePackage(std::string(3000, 'p'));
  return package;
}

class PackageStreamBounds : public PackageStream, public ::testing::WithParamInterface<BoundCase> {};

TEST_P(PackageStreamBounds, NothingPastTheBoundReachesTheFile) {
  const BoundCase& c = GetParam();
  const std::string input = c.input();
  const std::string target = dir_ + "/out.vkpkgz";
  vt_business_stream* stream = c.cap != 0 ? vt_sdkcore_business_decompress_stream_start_bounded(target.c_str(), c.cap)
                                          : vt_sdkcore_business_decompress_stream_start(target.c_str());
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(Feed(stream, input, c.chunk), c.result);
  EXPECT_EQ(vt_sdkcore_business_decompress_stream_end(stream), 0);
  if (c.result == 0) {
    // Within the bound the whole output reaches the file.
    EXPECT_EQ(FileSize(target), c.most_written);
  } else {
    EXPECT_LE(FileSize(target), c.most_written) << "compressed input of " << input.size() << " bytes";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PackageStreamBounds,
    ::testing::Values(
        // A whole package, in one piece and byte by byte (its index crosses every chunk).
        BoundCase{"WellFormedPackage", [] { return CompressWithZeros(SmallPackage(), 0, false); }, 0, 0,
                  SmallPackage().size(), 16384},
        BoundCase{"WellFormedPackageByteByByte", [] { return CompressWithZeros(SmallPackage(), 0, true); }, 0, 0,
                  SmallPackage().size(), 1},
        // A small package with a gigabyte of zeros behind its last entry: a few kilobytes
        // compressed, stopped just past what its index declares.
        BoundCase{"ZerosPastThePackagesEnd", [] { return CompressWithZeros(SmallPackage(), 1024 * kMiB, false); }, 0,
                  VT_BUSINESS_STREAM_TOO_LARGE, SmallPackage().size() + 2 * kMiB, 16384},
        // Zeros that declare nothing: the cap.
        BoundCase{"NothingDeclaredMeetsTheCap", [] { return CompressWithZeros("", 16 * kMiB, false); }, 2 * kMiB,
                  VT_BUSINESS_STREAM_TOO_LARGE, 2 * kMiB, 16384},
        BoundCase{"WithinTheCap", [] { return CompressWithZeros("", 2 * kMiB, false); }, 2 * kMiB, 0, 2 * kMiB, 16384}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
