#pragma once
// A streaming SHA-256 and the digest of a whole file.

#include <expected>
#include <filesystem>
#include <string>

#include <cstddef>

struct evp_md_ctx_st;

namespace tavvik::util {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(const void* data, std::size_t size);
  // 64 lower-case hexadecimal digits.
  std::string hex();

 private:
  ::evp_md_ctx_st* ctx_;
};

// Digest of a whole file, read in chunks; the error is the read error's text.
std::expected<std::string, std::string> sha256_file(const std::filesystem::path& path);

}  // namespace tavvik::util
