#include "backup/raw_names.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace tavvik::backup::detail {
namespace {

std::uint64_t le(const std::string& b, std::size_t at, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i)
    v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  return v;
}

bool read_at(std::ifstream& in, std::uint64_t offset, std::size_t size, std::string& out) {
  out.assign(size, '\0');
  in.clear();
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(out.data(), static_cast<std::streamsize>(size));
  return static_cast<std::size_t>(in.gcount()) == size;
}

}  // namespace

std::set<std::uint64_t> entries_named_with_nul(const std::filesystem::path& archive) {
  std::set<std::uint64_t> out;
  std::error_code ec;
  const std::uint64_t file_size = std::filesystem::file_size(archive, ec);
  if (ec || file_size < 22) return out;
  std::ifstream in(archive, std::ios::binary);
  // The end record sits within the last 22 + 65535 bytes (its comment).
  const std::uint64_t tail_size = std::min<std::uint64_t>(file_size, 22 + 65535);
  std::string tail;
  if (!read_at(in, file_size - tail_size, tail_size, tail)) return out;
  std::size_t eocd = std::string::npos;
  for (std::size_t i = tail.size() - 22 + 1; i-- > 0;) {
    if (le(tail, i, 4) == 0x06054b50) {
      eocd = i;
      break;
    }
  }
  if (eocd == std::string::npos) return out;
  std::uint64_t count = le(tail, eocd + 10, 2);
  std::uint64_t cd_size = le(tail, eocd + 12, 4);
  std::uint64_t cd_offset = le(tail, eocd + 16, 4);
  if (count == 0xFFFF || cd_size == 0xFFFFFFFF || cd_offset == 0xFFFFFFFF) {
    // ZIP64: the locator just before the end record points at the real one.
    if (eocd < 20 || le(tail, eocd - 20, 4) != 0x07064b50) return out;
    std::string rec;
    if (!read_at(in, le(tail, eocd - 20 + 8, 8), 56, rec) || le(rec, 0, 4) != 0x06064b50)
      return out;
    count = le(rec, 32, 8);
    cd_size = le(rec, 40, 8);
    cd_offset = le(rec, 48, 8);
  }
  if (cd_offset > file_size || cd_size > file_size - cd_offset) return out;
  std::string cd;
  if (!read_at(in, cd_offset, static_cast<std::size_t>(cd_size), cd)) return out;
  std::size_t at = 0;
  for (std::uint64_t index = 0; index < count; ++index) {
    if (at + 46 > cd.size() || le(cd, at, 4) != 0x02014b50) return {};
    const std::size_t name_len = le(cd, at + 28, 2);
    const std::size_t extra_len = le(cd, at + 30, 2);
    const std::size_t comment_len = le(cd, at + 32, 2);
    if (at + 46 + name_len > cd.size()) return {};
    if (cd.find('\0', at + 46) < at + 46 + name_len) out.insert(index);
    at += 46 + name_len + extra_len + comment_len;
  }
  return out;
}

}  // namespace tavvik::backup::detail
