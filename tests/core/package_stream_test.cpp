// What the package stream may expand to: a small compressed input that claims little (or
// nothing) can never fill the disk. The bound comes from the size the package's own header
// and index declare, and from the overall cap.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "veltor_sdkcore_business.h"

namespace {

constexpr uint64_t kMiB = 1u << 20;

// A packed package holding one file: the header, the sealed index and the file's bytes.
std::string Package(const std::string& content) {
  const std::string index = "{\"version\":\"1\",\"files\":{\"a.txt\":{\"size\":" + std::to_string(content.size()) +
                            ",\"offset\":\"0\"}}}";
  std::string sealed(index.size() * 2 + 64, '\0');
  uint32_t length = uint32_t(sealed.size());
  EXPECT_EQ(vt_sdkcore_encode_sm_content(index.data(), uint32_t(index.size()), sealed.data(), &length), 0);
  sealed.resize(length);
  std::string header(16, '\0');
  const uint32_t field = length + 8;
  for (int i = 0; i < 4; ++i) header[4 + i] = char((field >> (8 * i)) & 0xff);
  return header + sealed + content;
}

// One zstd frame of `prefix` followed by `zeros` zero bytes, compressed as it streams (the
// frame declares its content size only when `declare` is set).
std::string Compress(const std::string& prefix, uint64_t zeros, bool declare) {
  ZSTD_CCtx* context = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, 1);
  if (declare) ZSTD_CCtx_setPledgedSrcSize(context, prefix.size() + zeros);
  std::string frame;
  std::string out(ZSTD_CStreamOutSize(), '\0');
  const std::string block(kMiB, '\0');
  auto feed = [&](const char* data, size_t size, ZSTD_EndDirective mode) {
    ZSTD_inBuffer in{data, size, 0};
    size_t left = 0;
    do {
      ZSTD_outBuffer buffer{out.data(), out.size(), 0};
      left = ZSTD_compressStream2(context, &buffer, &in, mode);
      EXPECT_FALSE(ZSTD_isError(left));
      frame.append(out.data(), buffer.pos);
    } while (mode == ZSTD_e_end ? left != 0 : in.pos < in.size);
  };
  feed(prefix.data(), prefix.size(), ZSTD_e_continue);
  for (uint64_t left = zeros; left > 0; left -= std::min<uint64_t>(left, block.size())) {
    feed(block.data(), size_t(std::min<uint64_t>(left, block.size())), ZSTD_e_continue);
  }
  feed(nullptr, 0, ZSTD_e_end);
  ZSTD_freeCCtx(context);
  return frame;
}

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
  static const std::string package = Package(std::string(3000, 'p'));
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
  EXPECT_LE(FileSize(target), c.most_written) << "compressed input of " << input.size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PackageStreamBounds,
    ::testing::Values(
        // A whole package, in one piece and byte by byte (its index crosses every chunk).
        BoundCase{"WellFormedPackage", [] { return Compress(SmallPackage(), 0, false); }, 0, 0,
                  SmallPackage().size(), 16384},
        BoundCase{"WellFormedPackageByteByByte", [] { return Compress(SmallPackage(), 0, true); }, 0, 0,
                  SmallPackage().size(), 1},
        // A small package with a gigabyte of zeros behind its last entry: a few kilobytes
        // compressed, stopped just past what its index declares.
        BoundCase{"ZerosPastThePackagesEnd", [] { return Compress(SmallPackage(), 1024 * kMiB, false); }, 0,
                  VT_BUSINESS_STREAM_TOO_LARGE, SmallPackage().size() + 2 * kMiB, 16384},
        // Zeros that declare nothing: the cap.
        BoundCase{"NothingDeclaredMeetsTheCap", [] { return Compress("", 16 * kMiB, false); }, 2 * kMiB,
                  VT_BUSINESS_STREAM_TOO_LARGE, 2 * kMiB, 16384},
        BoundCase{"WithinTheCap", [] { return Compress("", 2 * kMiB, false); }, 2 * kMiB, 0, 2 * kMiB, 16384}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
