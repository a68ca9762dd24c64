#pragma once
// The central directory as the archive stores it, read in a stream of our
// own. libzip keeps every entry of a directory it opens in memory (about
// 300 bytes an entry), and hands out names with a NUL cut short, so the
// import counts and walks the entries here instead.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

namespace tavvik::backup::detail {

// The little-endian number of `size` bytes at `at` in `bytes`, as ZIP
// records store their fields.
std::uint64_t read_le(std::string_view bytes, std::size_t at, int size);

// How many entries and directory bytes the end records at the archive's tail
// declare, summed over every end record libzip might try (a legitimate
// archive has one); read from the last 64 KiB, so it costs the same for any
// archive. Nothing when no end record is there.
struct DeclaredDirectory {
  std::uint64_t entries = 0;
  std::uint64_t bytes = 0;
};
std::optional<DeclaredDirectory> declared_directory(const std::filesystem::path& archive);

// Where an entry's bytes lie and how they are packed, as its central record
// says (ZIP64 fields resolved).
struct RawEntry {
  std::uint64_t local_offset = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
};

// Walks the central records in order, reading through one buffer, so memory
// does not follow the directory's size.
class CentralDirectory {
 public:
  // False when the directory cannot be found or read.
  bool open(const std::filesystem::path& archive);
  std::uint64_t size() const { return count_; }
  // The next record, its stored name (NUL bytes kept) valid until the next
  // call; false at the end or when a record is malformed (`failed()`).
  bool next(RawEntry& entry, std::string_view& name);
  bool failed() const { return failed_; }

 private:
  bool fill(std::size_t need);

  std::ifstream in_;
  std::uint64_t count_ = 0;
  std::uint64_t read_ = 0;
  std::uint64_t left_ = 0;  // directory bytes not yet in the buffer
  std::string buf_;
  std::size_t at_ = 0;
  bool failed_ = false;
};

}  // namespace tavvik::backup::detail
