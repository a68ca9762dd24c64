#include "backup/raw_names.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace tavvik::backup::detail {

std::uint64_t read_le(std::string_view b, std::size_t at, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i)
    v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  return v;
}

namespace {

constexpr std::uint32_t kEndMagic = 0x06054b50;
constexpr std::uint32_t kEnd64Magic = 0x06064b50;
constexpr std::uint32_t kEnd64LocatorMagic = 0x07064b50;
constexpr std::uint32_t kCentralMagic = 0x02014b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kCentralSize = 46;
// Records are read through a buffer of this size (a record is at most
// 46 + 3 * 65535 bytes; the buffer grows for one that is longer).
constexpr std::size_t kBufferSize = 1 << 20;

bool read_at(std::ifstream& in, std::uint64_t offset, std::size_t size, std::string& out) {
  out.assign(size, '\0');
  in.clear();
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(out.data(), static_cast<std::streamsize>(size));
  return static_cast<std::size_t>(in.gcount()) == size;
}

// An end record found in the tail, ZIP64 values taken where its locator
// points at them (as libzip does); `most_entries` is the larger of the two
// counts, which the cap holds against.
struct EndRecord {
  std::uint64_t count = 0;
  std::uint64_t most_entries = 0;
  std::uint64_t cd_size = 0;
  std::uint64_t cd_offset = 0;
};

// The end record starting at `at` in `tail`.
std::optional<EndRecord> end_record_at(std::ifstream& in, std::string_view tail, std::size_t at) {
  if (at + kEndSize > tail.size()) return std::nullopt;
  EndRecord end{read_le(tail, at + 10, 2), read_le(tail, at + 10, 2), read_le(tail, at + 12, 4),
                read_le(tail, at + 16, 4)};
  // ZIP64: the locator just before the end record points at the real one.
  if (at >= 20 && read_le(tail, at - 20, 4) == kEnd64LocatorMagic) {
    std::string rec;
    if (read_at(in, read_le(tail, at - 20 + 8, 8), 56, rec) && read_le(rec, 0, 4) == kEnd64Magic) {
      end.count = read_le(rec, 32, 8);
      end.most_entries = std::max(end.most_entries, end.count);
      end.cd_size = read_le(rec, 40, 8);
      end.cd_offset = read_le(rec, 48, 8);
    } else if (end.count == 0xFFFF || end.cd_size == 0xFFFFFFFF || end.cd_offset == 0xFFFFFFFF) {
      return std::nullopt;
    }
  }
  return end;
}

// The end record sits within the last 22 + 65535 bytes (its comment).
bool read_tail(std::ifstream& in, std::uint64_t file_size, std::string& tail) {
  const std::uint64_t tail_size = std::min<std::uint64_t>(file_size, kEndSize + 65535);
  return read_at(in, file_size - tail_size, static_cast<std::size_t>(tail_size), tail);
}

std::vector<std::size_t> end_magic_positions(std::string_view tail) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i + kEndSize <= tail.size(); ++i) {
    if (read_le(tail, i, 4) == kEndMagic) out.push_back(i);
  }
  return out;
}

}  // namespace

std::optional<DeclaredDirectory> declared_directory(const std::filesystem::path& archive) {
  std::error_code ec;
  const std::uint64_t file_size = std::filesystem::file_size(archive, ec);
  if (ec || file_size < kEndSize) return std::nullopt;
  std::ifstream in(archive, std::ios::binary);
  std::string tail;
  if (!read_tail(in, file_size, tail)) return std::nullopt;
  // libzip reads the directory of every end record it finds before it picks
  // one, so each of them counts.
  auto add = [](std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a
               ? std::numeric_limits<std::uint64_t>::max()
               : a + b;
  };
  std::optional<DeclaredDirectory> total;
  for (std::size_t at : end_magic_positions(tail)) {
    auto end = end_record_at(in, tail, at);
    if (!end) continue;
    const DeclaredDirectory sum = total.value_or(DeclaredDirectory{});
    total = DeclaredDirectory{add(sum.entries, end->most_entries), add(sum.bytes, end->cd_size)};
  }
  return total;
}

bool CentralDirectory::open(const std::filesystem::path& archive) {
  std::error_code ec;
  const std::uint64_t file_size = std::filesystem::file_size(archive, ec);
  if (ec || file_size < kEndSize) return false;
  in_.open(archive, std::ios::binary);
  std::string tail;
  if (!in_ || !read_tail(in_, file_size, tail)) return false;
  const auto found = end_magic_positions(tail);
  if (found.empty()) return false;
  auto end = end_record_at(in_, tail, found.back());
  if (!end || end->cd_offset > file_size || end->cd_size > file_size - end->cd_offset) {
    return false;
  }
  count_ = end->count;
  left_ = end->cd_size;
  in_.clear();
  in_.seekg(static_cast<std::streamoff>(end->cd_offset));
  return static_cast<bool>(in_);
}

// Makes `need` bytes from `at_` on available; false when the directory ends
// before them.
bool CentralDirectory::fill(std::size_t need) {
  if (buf_.size() - at_ >= need) return true;
  buf_.erase(0, at_);
  at_ = 0;
  const std::size_t want = std::max(need, kBufferSize) - buf_.size();
  const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(want, left_));
  const std::size_t had = buf_.size();
  buf_.resize(had + take);
  in_.read(buf_.data() + had, static_cast<std::streamsize>(take));
  const auto got = static_cast<std::size_t>(in_.gcount());
  buf_.resize(had + got);
  left_ -= got;
  return buf_.size() >= need;
}

bool CentralDirectory::next(RawEntry& entry, std::string_view& name) {
  if (failed_ || read_ == count_) return false;
  auto fail = [&] {
    failed_ = true;
    return false;
  };
  if (!fill(kCentralSize)) return fail();
  std::string_view rec(buf_.data() + at_, buf_.size() - at_);
  if (read_le(rec, 0, 4) != kCentralMagic) return fail();
  const std::size_t name_len = read_le(rec, 28, 2);
  const std::size_t extra_len = read_le(rec, 30, 2);
  const std::size_t comment_len = read_le(rec, 32, 2);
  const std::size_t total = kCentralSize + name_len + extra_len + comment_len;
  if (!fill(total)) return fail();
  rec = std::string_view(buf_.data() + at_, total);
  entry.flags = static_cast<std::uint16_t>(read_le(rec, 8, 2));
  entry.method = static_cast<std::uint16_t>(read_le(rec, 10, 2));
  entry.crc = static_cast<std::uint32_t>(read_le(rec, 16, 4));
  entry.compressed_size = read_le(rec, 20, 4);
  entry.size = read_le(rec, 24, 4);
  entry.local_offset = read_le(rec, 42, 4);
  // The ZIP64 extra field holds, in this order, each value its 32-bit field
  // leaves at all ones.
  std::string_view extra = rec.substr(kCentralSize + name_len, extra_len);
  while (extra.size() >= 4) {
    const std::size_t id = read_le(extra, 0, 2);
    const std::size_t len = std::min<std::size_t>(read_le(extra, 2, 2), extra.size() - 4);
    if (id == 0x0001) {
      std::string_view field = extra.substr(4, len);
      std::size_t pos = 0;
      for (std::uint64_t* value : {&entry.size, &entry.compressed_size, &entry.local_offset}) {
        if (*value != 0xFFFFFFFF) continue;
        if (pos + 8 > field.size()) return fail();
        *value = read_le(field, pos, 8);
        pos += 8;
      }
      break;
    }
    extra.remove_prefix(4 + len);
  }
  name = rec.substr(kCentralSize, name_len);
  at_ += total;
  ++read_;
  return true;
}

}  // namespace tavvik::backup::detail
