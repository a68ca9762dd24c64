/*
 * Reads and writes ZIP archives in memory for tests, with zlib doing raw deflate, inflate and
 * CRC-32, and OpenSSL giving the SHA-256 hex digest. read_zip finds the end record by scanning
 * backward, walks the central directory, follows each header to its local header, then inflates or
 * copies the data and checks its size and CRC. ZipBuilder collects items through add, each holding
 * its CRC, declared size and stored bytes. finish then lays out every local header with its data,
 * then the central directory, then optional ZIP64 end records, then the classic end record. Both
 * directions share the little-endian helpers.
 */
#include "support/zip_tools.h"

#include <array>
#include <cstring>

#include <openssl/evp.h>
#include <zlib.h>

namespace tavvik::test {
namespace {

// Little-endian: the byte at `at` is the low half, so bytes 0x50 0x4b give 0x4b50; the caller must
// keep at + 1 inside the string.
std::uint16_t u16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    (static_cast<unsigned char>(b[at + 1]) << 8));
}
// Low 16 bits first, so bytes 50 4b 05 06 give 0x06054b50, the end record signature.
std::uint32_t u32(const std::string& b, std::size_t at) {
  return static_cast<std::uint32_t>(u16(b, at)) |
         (static_cast<std::uint32_t>(u16(b, at + 2)) << 16);
}
// Appends the low byte and then the high byte; only the low 16 bits of v are written.
void put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// Returns nullopt so a caller returning an optional can write `return fail(...)`; the text is
// stored only when a pointer was given.
std::nullopt_t fail(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
  return std::nullopt;
}

// Negative window bits select raw deflate with no zlib or gzip wrapper, which is how ZIP stores
// entries.
bool inflate_raw(const std::string& in, std::string& out) {
  z_stream zs{};
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return false;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  std::array<char, 64 * 1024> buf{};
  int rc = Z_OK;
  // Output is drained in 64 KiB chunks until zlib returns anything but Z_OK. Only Z_STREAM_END
  // counts as success, so truncated input ends as a failure.
  while (rc == Z_OK) {
    zs.next_out = reinterpret_cast<Bytef*>(buf.data());
    zs.avail_out = static_cast<uInt>(buf.size());
    rc = inflate(&zs, Z_NO_FLUSH);
    out.append(buf.data(), buf.size() - zs.avail_out);
  }
  // Runs on every path after a successful init, so the stream's memory is released whether
  // inflation succeeded or not.
  inflateEnd(&zs);
  return rc == Z_STREAM_END;
}

// Level 6, raw window, memory level 8. The output buffer comes from deflateBound, so one Z_FINISH
// call completes the stream, and the result is cut back to total_out.
std::string deflate_raw(const std::string& in) {
  z_stream zs{};
  deflateInit2(&zs, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, static_cast<uLong>(in.size())), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// Sizes past 32 bits saturate to 0xFFFFFFFF, the ZIP marker that the real size is in the ZIP64
// extra field.
std::uint32_t size32(std::uint64_t size) {
  return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size);
}

// The ZIP64 extra field carrying an uncompressed size past 32 bits.
std::string zip64_extra(std::uint64_t size) {
  // Sizes that fit in 32 bits get no extra field, so the header's extra length becomes 0.
  if (size <= 0xFFFFFFFFu) return {};
  std::string out;
  // Header id 0x0001, 8 data bytes, then the 64-bit size low half first: 12 bytes in all.
  put16(out, 0x0001);
  put16(out, 8);
  put32(out, static_cast<std::uint32_t>(size & 0xFFFFFFFFu));
  put32(out, static_cast<std::uint32_t>(size >> 32));
  return out;
}

}  // namespace

std::optional<ZipArchiveView> read_zip(const std::string& b, std::string* error) {
  // 22 bytes is the fixed size of the end of central directory record.
  if (b.size() < 22) return fail(error, "too short");
  std::size_t eocd = std::string::npos;
  // Starts at the last offset where a 22-byte record fits and walks down to 0, so the signature
  // nearest the end wins. With an exact 22-byte input, i starts at 1 and offset 0 is the only one
  // tested.
  for (std::size_t i = b.size() - 22 + 1; i-- > 0;) {
    if (u32(b, i) == 0x06054b50) {
      eocd = i;
      break;
    }
  }
  if (eocd == std::string::npos) return fail(error, "no end of central directory");
  ZipArchiveView view;
  view.comment_length = u16(b, eocd + 20);
  // The ZIP64 locator is 20 bytes and sits right before the classic end record. Only its presence
  // is noted; the count and offset are still read from the classic record.
  view.zip64 = eocd >= 20 && u32(b, eocd - 20) == 0x07064b50;
  const std::uint16_t count = u16(b, eocd + 10);
  std::size_t at = u32(b, eocd + 16);
  for (std::uint16_t n = 0; n < count; ++n) {
    // The fixed part of each central header is 46 bytes, and it must start with its own signature.
    if (at + 46 > b.size() || u32(b, at) != 0x02014b50) {
      return fail(error, "bad central directory header");
    }
    ZipEntry e;
    e.made_by = u16(b, at + 4);
    e.method = u16(b, at + 10);
    e.dos_time = u16(b, at + 12);
    e.dos_date = u16(b, at + 14);
    const std::uint32_t crc = u32(b, at + 16);
    const std::uint32_t csize = u32(b, at + 20);
    const std::uint32_t usize = u32(b, at + 24);
    const std::uint16_t name_len = u16(b, at + 28);
    e.extra_length = u16(b, at + 30);
    const std::uint16_t comment_len = u16(b, at + 32);
    e.external_attributes = u32(b, at + 38);
    const std::uint32_t local = u32(b, at + 42);
    e.name = b.substr(at + 46, name_len);
    // Moves past the fixed part and the three variable-length fields to the next central header.
    at += 46 + name_len + e.extra_length + comment_len;

    // The offset comes from the central header. A local header is 30 fixed bytes, and its own name
    // and extra lengths (offsets 26 and 28) place the data, since these may differ from the
    // central copies.
    if (local + 30 > b.size() || u32(b, local) != 0x04034b50) {
      return fail(error, "bad local header for " + e.name);
    }
    e.local_extra_length = u16(b, local + 28);
    const std::size_t data_at = local + 30 + u16(b, local + 26) + e.local_extra_length;
    // The compressed size from the central directory bounds the data; substr clamps at the end of
    // the input.
    const std::string stored = b.substr(data_at, csize);
    if (e.method == 8) {
      if (!inflate_raw(stored, e.data)) return fail(error, "inflate failed for " + e.name);
    } else if (e.method == 0) {
      e.data = stored;
    } else {
      return fail(error, "unknown method for " + e.name);
    }
    // Both checks run on the decoded bytes against the central directory's 32-bit values, so a
    // forged declared size fails here.
    if (e.data.size() != usize) return fail(error, "size differs for " + e.name);
    const auto actual =
        crc32(0L, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size()));
    if (actual != crc) return fail(error, "CRC differs for " + e.name);
    view.entries.push_back(std::move(e));
  }
  return view;
}

// Default options: deflated, with the real length as the declared size.
ZipBuilder& ZipBuilder::add(const std::string& name, const std::string& data) {
  return add(name, data, Options{});
}

ZipBuilder& ZipBuilder::add(const std::string& name, const std::string& data, Options options) {
  Item item;
  item.name = name;
  // The CRC always covers the real data, never the declared size, so a forged size shows up only
  // as a size mismatch.
  item.crc = static_cast<std::uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
  item.size = options.declared_size.value_or(data.size());
  item.method = options.deflate ? 8 : 0;
  item.stored = options.deflate ? deflate_raw(data) : data;
  items_.push_back(std::move(item));
  return *this;
}

// Only sets a flag; finish reads it.
ZipBuilder& ZipBuilder::zip64_end() {
  zip64_end_ = true;
  return *this;
}

// const, so it can be called again and gives the same bytes. Local header offsets are recorded in
// the first pass for the central directory written in the second.
std::string ZipBuilder::finish() const {
  std::string out;
  std::vector<std::uint32_t> offsets;
  for (const auto& it : items_) {
    offsets.push_back(static_cast<std::uint32_t>(out.size()));
    put32(out, 0x04034b50);
    // Version needed is 45 when the ZIP64 extra is present, otherwise 20. Flag 0x0800 marks names
    // as UTF-8. A fixed DOS time and date keep the output the same on every run.
    put16(out, it.size > 0xFFFFFFFFu ? 45 : 20);
    put16(out, 0x0800);
    put16(out, it.method);
    put16(out, 0);
    put16(out, 0x21);
    put32(out, it.crc);
    // Compressed size is the length of the stored bytes. Uncompressed size is the declared size,
    // saturated past 32 bits.
    put32(out, static_cast<std::uint32_t>(it.stored.size()));
    put32(out, size32(it.size));
    put16(out, static_cast<std::uint32_t>(it.name.size()));
    put16(out, static_cast<std::uint32_t>(zip64_extra(it.size).size()));
    out += it.name;
    out += zip64_extra(it.size);
    out += it.stored;
  }
  const auto cd_start = static_cast<std::uint32_t>(out.size());
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const auto& it = items_[i];
    put32(out, 0x02014b50);
    // Made-by: host 3 in the high byte, version 45 in the low.
    put16(out, (3 << 8) | 45);
    put16(out, it.size > 0xFFFFFFFFu ? 45 : 20);
    put16(out, 0x0800);
    put16(out, it.method);
    put16(out, 0);
    put16(out, 0x21);
    put32(out, it.crc);
    put32(out, static_cast<std::uint32_t>(it.stored.size()));
    put32(out, size32(it.size));
    put16(out, static_cast<std::uint32_t>(it.name.size()));
    put16(out, static_cast<std::uint32_t>(zip64_extra(it.size).size()));
    // File comment length, disk number start and internal attributes are all zero.
    put16(out, 0);
    put16(out, 0);
    put16(out, 0);
    // Unix mode 0100644 (a regular file, rw-r--r--) goes in the high 16 bits of the external
    // attributes.
    put32(out, 0100644u << 16);
    put32(out, offsets[i]);
    out += it.name;
    out += zip64_extra(it.size);
  }
  const auto cd_size = static_cast<std::uint32_t>(out.size()) - cd_start;
  // Past 16 bits the count goes into ZIP64 end records.
  const bool count_64 = zip64_end_ || items_.size() >= 0xFFFF;
  // ZIP64 end record: signature, a record size of 44 as 64 bits, versions 45 and 45, two disk
  // numbers of 0, the two entry counts, the directory size and the directory offset, each written
  // as 64 bits with a zero high half.
  if (count_64) {
    const auto end64 = static_cast<std::uint32_t>(out.size());
    put32(out, 0x06064b50);
    put32(out, 44);
    put32(out, 0);
    put16(out, 45);
    put16(out, 45);
    put32(out, 0);
    put32(out, 0);
    // First the entries on this disk, then the total; both are the same single-disk count.
    for (int i = 0; i < 2; ++i) {
      put32(out, static_cast<std::uint32_t>(items_.size()));
      put32(out, 0);
    }
    put32(out, cd_size);
    put32(out, 0);
    put32(out, cd_start);
    put32(out, 0);
    // The 20-byte locator: signature, disk 0, the 64-bit offset of the ZIP64 end record, and 1
    // disk in all. It lands right before the classic record, where read_zip looks.
    put32(out, 0x07064b50);
    put32(out, 0);
    put32(out, end64);
    put32(out, 0);
    put32(out, 1);
  }
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  // 0xFFFF in both count fields sends readers to the ZIP64 record.
  put16(out, count_64 ? 0xFFFF : static_cast<std::uint32_t>(items_.size()));
  put16(out, count_64 ? 0xFFFF : static_cast<std::uint32_t>(items_.size()));
  put32(out, cd_size);
  put32(out, cd_start);
  put16(out, 0);
  return out;
}

// EVP_Digest fills md and sets len to 32 for SHA-256. Each byte becomes two lowercase digits, high
// nibble first, so 0xA3 gives "a3".
std::string sha256_hex(const std::string& bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), md.data(), &len, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out += kHex[md[i] >> 4];
    out += kHex[md[i] & 0xF];
  }
  return out;
}

}  // namespace tavvik::test
