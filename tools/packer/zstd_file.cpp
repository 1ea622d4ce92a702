/*
 * Compresses a file into one zstd frame, streaming it in pieces so that the buffers do not grow
 * with the file's size. The main loop reads a piece, and Drain pushes it through the shared
 * compression context to the output. The last piece carries the directive that ends the frame.
 */
#include "zstd_file.h"

#include <zstd.h>

#include <fstream>
#include <memory>
#include <vector>

namespace com::quandrel::veltor::packer {

namespace {

struct ContextDeleter {
  void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};

bool Drain(ZSTD_CCtx* context, ZSTD_inBuffer* in, ZSTD_EndDirective mode,
           std::vector<char>* buffer, std::ofstream* out) {
  while (true) {
    ZSTD_outBuffer chunk{buffer->data(), buffer->size(), 0};
    const size_t left = ZSTD_compressStream2(context, &chunk, in, mode);
    if (ZSTD_isError(left)) return false;
    out->write(buffer->data(), std::streamsize(chunk.pos));
    // While continuing, a piece is done once its input is consumed. At the end zstd must report 0
    // bytes left to flush, which may take several rounds of the output buffer.
    const bool finished = mode == ZSTD_e_end ? left == 0 : in->pos == in->size;
    if (finished) return bool(*out);
  }
}

}  // namespace

bool CompressFileZstd(const std::string& input, const std::string& output, std::string* error) {
  std::ifstream in(input, std::ios::binary);
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  std::unique_ptr<ZSTD_CCtx, ContextDeleter> context(ZSTD_createCCtx());
  if (!in || !out || !context) {
    *error = "cannot compress " + input + " into " + output;
    return false;
  }
  std::vector<char> read_buffer(ZSTD_CStreamInSize());
  std::vector<char> write_buffer(ZSTD_CStreamOutSize());
  bool ok = true;
  while (ok) {
    in.read(read_buffer.data(), std::streamsize(read_buffer.size()));
    const size_t got = size_t(in.gcount());
    // A short read marks the end. When the file size is an exact multiple of the buffer, one more
    // read gives 0 bytes, and that empty piece ends the frame.
    const bool last = got < read_buffer.size();
    ZSTD_inBuffer chunk{read_buffer.data(), got, 0};
    ok = Drain(context.get(), &chunk, last ? ZSTD_e_end : ZSTD_e_continue, &write_buffer, &out);
    if (last) break;
  }
  out.close();
  if (!ok || !out) *error = "cannot compress " + input + " into " + output;
  return ok && bool(out);
}

}  // namespace com::quandrel::veltor::packer
