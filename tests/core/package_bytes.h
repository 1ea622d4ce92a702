#pragma once
// Packed packages and zstd streams made in a test: one small package, and a stream that
// expands to far more than it weighs (zeros compress to almost nothing).

#include <gtest/gtest.h>
#include <zstd.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "veltor_sdkcore_common.h"

namespace veltor_test {

// A packed package holding one file "a.txt": the header, the sealed index and the file's bytes.
inline std::string OneFilePackage(const std::string& content) {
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

// One zstd frame of `prefix` followed by `zeros` zero bytes, compressed as it streams (a few
// kilobytes per gigabyte); the frame declares its content size only when `declare` is set.
inline std::string CompressWithZeros(const std::string& prefix, uint64_t zeros, bool declare = false) {
  constexpr uint64_t kBlock = 1u << 20;
  ZSTD_CCtx* context = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, 1);
  if (declare) ZSTD_CCtx_setPledgedSrcSize(context, prefix.size() + zeros);
  std::string frame;
  std::string out(ZSTD_CStreamOutSize(), '\0');
  const std::string block(kBlock, '\0');
  auto feed = [&](const char* data, size_t size, ZSTD_EndDirective mode) {
    ZSTD_inBuffer in{data, size, 0};
    size_t left = 0;
    do {
      ZSTD_outBuffer buffer{out.data(), out.size(), 0};
      left = ZSTD_compressStream2(context, &buffer, &in, mode);
      EXPECT_FALSE(ZSTD_isError(left));
      frame.append(out.data(), buffer.pos);
    } while (!ZSTD_isError(left) && (mode == ZSTD_e_end ? left != 0 : in.pos < in.size));
  };
  feed(prefix.data(), prefix.size(), ZSTD_e_continue);
  for (uint64_t left = zeros; left > 0; left -= std::min(left, kBlock)) {
    feed(block.data(), size_t(std::min(left, kBlock)), ZSTD_e_continue);
  }
  feed(nullptr, 0, ZSTD_e_end);
  ZSTD_freeCCtx(context);
  return frame;
}

}  // namespace veltor_test
