/*
 * Wraps an OpenSSL EVP digest context as a streaming SHA-256: the constructor creates and
 * initialises the context, update feeds bytes into it, and hex finalises it and spells each digest
 * byte as two lower-case hex digits, high nibble first. sha256_file streams a file through one
 * such object in 256 KiB reads.
 */
#include "util/sha256.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <openssl/evp.h>

namespace tavvik::util {

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr); }

Sha256::~Sha256() { EVP_MD_CTX_free(ctx_); }

void Sha256::update(const void* data, std::size_t size) { EVP_DigestUpdate(ctx_, data, size); }

std::string Sha256::hex() {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  EVP_DigestFinal_ex(ctx_, digest.data(), &size);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (unsigned int i = 0; i < size; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0x0F];
  }
  return out;
}

std::expected<std::string, std::string> sha256_file(const std::filesystem::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return std::unexpected(std::string(std::strerror(errno)));
  Sha256 sha;
  std::array<char, 256 * 1024> buf{};
  std::size_t n = 0;
  while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) sha.update(buf.data(), n);
  const bool failed = std::ferror(f) != 0;
  // errno is saved before fclose, which may change it, so the message names the read failure.
  const int err = errno;
  std::fclose(f);
  if (failed) return std::unexpected(std::string(std::strerror(err)));
  return sha.hex();
}

}  // namespace tavvik::util
