// Throughput of the codec library beside OpenSSL's EVP equivalent of each operation, both
// measured in this process on the same inputs. Prints our throughput as a ratio of OpenSSL's.
//   vt_sdkcore_bench           full measurement (about half a minute)
//   vt_sdkcore_bench --quick   a short run that only proves everything still works
//   vt_sdkcore_bench NAME      only the operations whose name starts with NAME (e.g. SM3)
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sha256.h"
#include "sm3.h"
#include "veltor_sdkcore_common.h"

namespace {

using Clock = std::chrono::steady_clock;

// Both sides use this one key, so their sealed texts can be compared byte for byte.
const unsigned char kKey[16] = {0x2B, 0x7E, 0x15, 0x16, 0x28, 0xAE, 0xD2, 0xA6,
                                0xAB, 0xF7, 0x15, 0x88, 0x09, 0xCF, 0x4F, 0x3C};

// With the defaults each measured rate takes at least 5 x 0.15 = 0.75 s, and a cipher needs four
// rates per size: seal and open, each for both sides.
struct Settings {
  double seconds_per_try = 0.15;
  int tries = 5;
};

// Best throughput in MB/s over several tries of repeated calls.
double Throughput(const std::function<void()>& call, size_t bytes, const Settings& settings) {
  // The best try is kept rather than the mean, since other load on the machine can only slow a try
  // down.
  double best = 0;
  for (int attempt = 0; attempt < settings.tries; ++attempt) {
    size_t calls = 0;
    const auto start = Clock::now();
    double elapsed = 0;
    // The clock is read after every call, so even a call longer than the limit runs once, and
    // elapsed is above zero when it divides below.
    do {
      call();
      ++calls;
      elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < settings.seconds_per_try);
    // MB here means 1e6 bytes: 300 calls on 1048576 bytes in 0.15 s give about 2097 MB/s.
    best = std::max(best, static_cast<double>(bytes) * calls / elapsed / 1e6);
  }
  return best;
}

// Text without zero bytes, so that the opened text runs to the end.
std::string MakeText(size_t n) {
  std::string text(n, '\0');
  // The fixed seed gives the same text for a given size in every run.
  uint32_t state = 12345;
  for (auto& c : text) {
    state = state * 1103515245 + 12345;
    // The remainder is 0 to 254, so adding 1 gives 1 to 255 and never a zero byte.
    c = static_cast<char>(1 + (state >> 16) % 255);
  }
  return text;
}

// Rounds up to the next multiple of 16 strictly above n, so at least one zero byte always follows
// the text: 1023 gives 1024, but 1024 gives 1040.
size_t Padded(size_t n) { return (n + 16) / 16 * 16; }
// Four characters for every three bytes begun: 1040 bytes give 347 groups, so 1388 characters.
size_t Base64Length(size_t n) { return (n + 2) / 3 * 4; }

// OpenSSL's sealed text: zero padding, ECB without its own padding, EVP_EncodeBlock.
class OpenSslSealer {
 public:
  // n is the longest text this object can take, as work_ is sized from it once. Fetching the
  // cipher here keeps the lookup out of the timed calls.
  OpenSslSealer(const char* cipher_name, size_t n)
      : cipher_(EVP_CIPHER_fetch(nullptr, cipher_name, nullptr), EVP_CIPHER_free),
        ctx_(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free),
        work_(Padded(n) + 16) {}

  // Pads, encrypts in place in work_ and encodes from there. out needs one byte more than the
  // Base64 length, because EVP_EncodeBlock ends its text with a zero byte.
  void Seal(const std::string& text, std::vector<unsigned char>* out) {
    const size_t padded = Padded(text.size());
    std::memcpy(work_.data(), text.data(), text.size());
    std::memset(work_.data() + text.size(), 0, padded - text.size());
    int written = 0;
    EVP_EncryptInit_ex(ctx_.get(), cipher_.get(), nullptr, kKey, nullptr);
    EVP_CIPHER_CTX_set_padding(ctx_.get(), 0);
    EVP_EncryptUpdate(ctx_.get(), work_.data(), &written, work_.data(), static_cast<int>(padded));
    EVP_EncodeBlock(out->data(), work_.data(), written);
  }

  // Reverses Seal and returns the text's length, found by the first zero byte; a text with a zero
  // byte inside would be cut short there. Nothing is written after the text in out.
  size_t Open(const std::vector<unsigned char>& sealed, size_t sealed_length, char* out) {
    const int decoded = EVP_DecodeBlock(work_.data(), sealed.data(), static_cast<int>(sealed_length));
    // EVP_DecodeBlock counts the bytes that "=" stands for too: 1388 characters decode to 1041
    // bytes, and rounding down to whole blocks restores 1040.
    const int whole = decoded / 16 * 16;
    int written = 0;
    EVP_DecryptInit_ex(ctx_.get(), cipher_.get(), nullptr, kKey, nullptr);
    // With padding on, the update would hold back the last block for a final call, which is never
    // made here.
    EVP_CIPHER_CTX_set_padding(ctx_.get(), 0);
    EVP_DecryptUpdate(ctx_.get(), work_.data(), &written, work_.data(), whole);
    const void* end = std::memchr(work_.data(), 0, written);
    const size_t length = end ? static_cast<const unsigned char*>(end) - work_.data() : written;
    std::memcpy(out, work_.data(), length);
    return length;
  }

 private:
  std::unique_ptr<EVP_CIPHER, decltype(&EVP_CIPHER_free)> cipher_;
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx_;
  // Scratch space that both Seal and Open overwrite, so one object serves one call at a time.
  std::vector<unsigned char> work_;
};

using KeyCodec = int32_t (*)(const unsigned char*, uint32_t, const char*, uint32_t, char*, uint32_t*);

struct Row {
  std::string operation;
  size_t size;
  double ours;
  double openssl;
};

// Checks first that both sides seal the text identically and ends the program if not, so that the
// rates compare equal work. Rates count the n plain bytes, not the longer sealed text, for opening
// as well.
void MeasureCipher(const char* label, const char* cipher_name, KeyCodec seal, KeyCodec open,
                   size_t n, const Settings& settings, std::vector<Row>* rows) {
  const std::string text = MakeText(n);
  const uint32_t sealed_length = static_cast<uint32_t>(Base64Length(Padded(n)));
  std::vector<char> ours(sealed_length + 1);
  std::vector<unsigned char> theirs(sealed_length + 1);
  OpenSslSealer openssl(cipher_name, n);
  openssl.Seal(text, &theirs);
  uint32_t len = sealed_length;
  seal(kKey, 16, text.data(), static_cast<uint32_t>(n), ours.data(), &len);
  if (len != sealed_length || std::memcmp(ours.data(), theirs.data(), sealed_length) != 0) {
    std::fprintf(stderr, "%s: sealed texts differ at %zu bytes\n", label, n);
    std::exit(1);
  }
  const double seal_ours = Throughput(
      [&] {
        // Set afresh for each call, since the codec gets a pointer to it and can change it.
        uint32_t capacity = sealed_length;
        seal(kKey, 16, text.data(), static_cast<uint32_t>(n), ours.data(), &capacity);
      },
      n, settings);
  const double seal_openssl = Throughput([&] { openssl.Seal(text, &theirs); }, n, settings);
  rows->push_back({std::string(label) + " seal", n, seal_ours, seal_openssl});

  const std::string sealed(ours.data(), sealed_length);
  std::vector<char> opened(sealed_length);
  const double open_ours = Throughput(
      [&] {
        uint32_t capacity = sealed_length;
        open(kKey, 16, sealed.data(), sealed_length, opened.data(), &capacity);
      },
      n, settings);
  const double open_openssl =
      Throughput([&] { openssl.Open(theirs, sealed_length, opened.data()); }, n, settings);
  rows->push_back({std::string(label) + " open", n, open_ours, open_openssl});
}

void MeasureDigest(const char* label, const char* md_name,
                   void (*ours)(const uint8_t*, size_t, uint8_t*), size_t n,
                   const Settings& settings, std::vector<Row>* rows) {
  const std::string text = MakeText(n);
  const auto* data = reinterpret_cast<const uint8_t*>(text.data());
  std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> md(EVP_MD_fetch(nullptr, md_name, nullptr), EVP_MD_free);
  // Room for 256-bit digests only; a longer one would overrun both arrays.
  uint8_t mine[32], theirs[32];
  ours(data, n, mine);
  EVP_Digest(data, n, theirs, nullptr, md.get(), nullptr);
  if (std::memcmp(mine, theirs, 32) != 0) {
    std::fprintf(stderr, "%s: digests differ at %zu bytes\n", label, n);
    std::exit(1);
  }
  const double ours_rate = Throughput([&] { ours(data, n, mine); }, n, settings);
  const double openssl_rate =
      Throughput([&] { EVP_Digest(data, n, theirs, nullptr, md.get(), nullptr); }, n, settings);
  rows->push_back({label, n, ours_rate, openssl_rate});
}

// Brings the library call to the signature MeasureDigest takes, with the digest length fixed at
// 32.
void Sm3(const uint8_t* data, size_t n, uint8_t* out) { vt_sm3_hash(data, n, out, 32); }
void Sha256(const uint8_t* data, size_t n, uint8_t* out) { vt_sha256_easy_hash(data, n, out); }

std::string SizeName(size_t n) {
  return n >= (1 << 20) ? std::to_string(n >> 20) + " MiB" : std::to_string(n >> 10) + " KiB";
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) {
      settings.seconds_per_try = 0.002;
      settings.tries = 1;
    } else {
      only = argv[i];
    }
  }
  // A prefix test: "SM" picks both SM4-ECB and SM3, and the empty default picks every operation.
  auto wanted = [&](const char* name) { return std::string(name).compare(0, only.size(), only) == 0; };
  std::vector<Row> rows;
  for (size_t n : {size_t{1} << 10, size_t{64} << 10, size_t{1} << 20}) {
    if (wanted("SM4-ECB")) {
      MeasureCipher("SM4-ECB", "SM4-ECB", vt_sdkcore_sm4_ecb_encrypt, vt_sdkcore_sm4_ecb_decrypt, n, settings, &rows);
    }
    if (wanted("AES-128-ECB")) {
      MeasureCipher("AES-128-ECB", "AES-128-ECB", vt_sdkcore_aes_ecb_encrypt, vt_sdkcore_aes_ecb_decrypt, n, settings,
                    &rows);
    }
    if (wanted("SM3")) MeasureDigest("SM3", "SM3", Sm3, n, settings, &rows);
    if (wanted("SHA-256")) MeasureDigest("SHA-256", "SHA256", Sha256, n, settings, &rows);
  }
  // Rows were added size by size; the stable sort groups them by operation and keeps the sizes
  // ascending within each.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.operation < b.operation; });
  std::printf("%-18s %8s %12s %14s %7s\n", "operation", "size", "ours MB/s", "OpenSSL MB/s", "ratio");
  for (const auto& row : rows) {
    // A ratio above 1 means the codec library was faster than OpenSSL.
    std::printf("%-18s %8s %12.1f %14.1f %6.2fx\n", row.operation.c_str(), SizeName(row.size).c_str(),
                row.ours, row.openssl, row.ours / row.openssl);
  }
  return 0;
}
