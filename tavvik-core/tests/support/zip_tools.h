#pragma once
// A small ZIP reader and writer of the tests' own, on zlib alone, so that
// archives are checked and forged without the library the server uses.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavvik::test {

struct ZipEntry {
  std::string name;
  std::uint16_t made_by = 0;  // high byte: host system (3 = Unix)
  std::uint16_t method = 0;   // 8 = deflate
  std::uint16_t dos_time = 0;
  std::uint16_t dos_date = 0;
  std::uint32_t external_attributes = 0;
  std::uint16_t extra_length = 0;  // central directory
  std::uint16_t local_extra_length = 0;
  std::string data;  // inflated, CRC checked
};

struct ZipArchiveView {
  std::vector<ZipEntry> entries;
  std::uint16_t comment_length = 0;
  bool zip64 = false;
};

// Parses the central directory and inflates every entry; nullopt with
// `error` set when the bytes are not a sound archive.
std::optional<ZipArchiveView> read_zip(const std::string& bytes, std::string* error = nullptr);

// Builds an archive entry by entry; sizes can be forged.
class ZipBuilder {
 public:
  struct Options {
    bool deflate = true;
    // Written as the uncompressed size instead of the real one; past 32 bits
    // it goes into a ZIP64 extra field.
    std::optional<std::uint64_t> declared_size;
  };
  ZipBuilder& add(const std::string& name, const std::string& data);
  ZipBuilder& add(const std::string& name, const std::string& data, Options options);
  // Writes ZIP64 end records whatever the count (they come on their own
  // past 65,534 entries).
  ZipBuilder& zip64_end();
  std::string finish() const;

 private:
  struct Item {
    std::string name;
    std::string stored;  // compressed (or raw) bytes
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    std::uint16_t method = 0;
  };
  std::vector<Item> items_;
  bool zip64_end_ = false;
};

std::string sha256_hex(const std::string& bytes);

}  // namespace tavvik::test
