// Base64 of RFC 4648 (standard alphabet, "=" filling, no line breaks) with a tolerant decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Characters that encoding n bytes yields: 4 * ceil(n / 3).
inline constexpr uint64_t vt_base64_encoded_length(uint64_t n) { return (n + 2) / 3 * 4; }

// Bytes that decoding n characters may yield at most: floor(3n / 4).
inline constexpr uint64_t vt_base64_decoded_capacity(uint64_t n) { return n / 4 * 3 + (n % 4) * 3 / 4; }

// Writes exactly vt_base64_encoded_length(n) characters to out (no terminating zero).
void vt_base64_encode_to(const uint8_t* in, size_t n, char* out);

// Decodes into out, which holds vt_base64_decoded_capacity(n) bytes; returns the count written.
// Bytes outside the alphabet are skipped, decoding stops at the first "=", a final group of
// k characters yields k - 1 bytes and a lone character nothing.
size_t vt_base64_decode_to(const char* in, size_t n, uint8_t* out);

std::string vt_base64_encode(const uint8_t* in, size_t n);
std::vector<uint8_t> vt_base64_decode(const char* in, size_t n);

// True for the 64 alphabet characters only ("=" included among the others).
bool vt_is_base64(uint8_t c);
