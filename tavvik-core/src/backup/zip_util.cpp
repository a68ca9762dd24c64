/*
 * Lets one entry of a ZIP archive be read on its own and sets up how archives are written and
 * released. `ZipArchive` owns a libzip handle until `close` writes it out, and `zip_error_text`
 * turns libzip's codes into messages. `open_entry_alone` reads the entry's local header, then
 * builds an `EntryView`: a file made of the entry's bytes read in place by pread, followed by a
 * central directory and end record built in memory. libzip opens that view through
 * `EntryView::callback`, which the source frees when libzip drops it.
 */
#include "backup/zip_util.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <unistd.h>

namespace tavvik::backup::detail {

// On success the handle is gone, so it is nulled and the destructor does not discard it; on
// failure it stays, the message is taken from it, and the destructor then discards it.
bool ZipArchive::close(std::string& error) {
  if (zip_close(za_) == 0) {
    za_ = nullptr;
    return true;
  }
  error = zip_error_text(za_);
  return false;
}

std::string zip_error_text(int code) {
  zip_error_t err;
  zip_error_init_with_code(&err, code);
  std::string out = zip_error_strerror(&err);
  zip_error_fini(&err);
  return out;
}

std::string zip_error_text(zip_t* za) { return zip_error_strerror(zip_get_error(za)); }

bool set_entry_properties(zip_t* za, zip_uint64_t index) {
  constexpr zip_uint32_t kRegularFile0644 = 0100644;
  constexpr zip_uint16_t kDosDate1980 = (0 << 9) | (1 << 5) | 1;
  // The Unix mode goes in the high 16 bits of the external attributes. A fixed time and mode mean
  // entries carry nothing of the machine or moment that wrote them.
  return zip_set_file_compression(za, index, ZIP_CM_DEFLATE, 6) == 0 &&
         zip_file_set_external_attributes(za, index, 0, ZIP_OPSYS_UNIX, kRegularFile0644 << 16) ==
             0 &&
         zip_file_set_dostime(za, index, 0, kDosDate1980, 0) == 0;
}

namespace {

constexpr std::size_t kLocalSize = 30;

void put(std::string& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A read-only archive file made of `body` bytes of the real archive from
// `base`, then `tail` held in memory.
struct EntryView {
  int fd = -1;
  std::uint64_t base = 0;
  std::uint64_t body = 0;
  std::string tail;
  std::uint64_t pos = 0;
  zip_error_t error{};

  std::uint64_t total() const { return body + tail.size(); }

  // Serves `len` bytes from `pos`: archive bytes at `base + pos` while `pos < body`, then the
  // in-memory tail. A read may span both parts, so the loop goes on until `len` is filled or the
  // view ends. A short count means the end was reached.
  zip_int64_t read(char* out, std::uint64_t len) {
    std::uint64_t done = 0;
    while (done < len && pos < total()) {
      if (pos < body) {
        const std::size_t want = static_cast<std::size_t>(std::min(len - done, body - pos));
        const ssize_t n = ::pread(fd, out + done, want, static_cast<off_t>(base + pos));
        if (n < 0) {
          if (errno == EINTR) continue;
          zip_error_set(&error, ZIP_ER_READ, errno);
          return -1;
        }
        if (n == 0) break;  // the file ends early: libzip finds the entry cut short
        done += static_cast<std::uint64_t>(n);
        pos += static_cast<std::uint64_t>(n);
      } else {
        const std::size_t at = static_cast<std::size_t>(pos - body);
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(len - done, tail.size() - at));
        std::memcpy(out + done, tail.data() + at, n);
        done += n;
        pos += n;
      }
    }
    return static_cast<zip_int64_t>(done);
  }

  // Every command libzip needs for a read-only, seekable source. SEEK and TELL only move `pos`,
  // and OPEN rewinds it. STAT reports the view's full size so libzip can find the end record at
  // the end of the view.
  static zip_int64_t callback(void* self, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* v = static_cast<EntryView*>(self);
    switch (cmd) {
      case ZIP_SOURCE_OPEN:
        v->pos = 0;
        return 0;
      case ZIP_SOURCE_READ:
        return v->read(static_cast<char*>(data), len);
      case ZIP_SOURCE_CLOSE:
        return 0;
      case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = v->total();
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(*st);
      }
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&v->error, data, len);
      case ZIP_SOURCE_FREE:
        zip_error_fini(&v->error);
        delete v;
        return 0;
      case ZIP_SOURCE_SEEK: {
        const zip_int64_t to =
            zip_source_seek_compute_offset(v->pos, v->total(), data, len, &v->error);
        if (to < 0) return -1;
        v->pos = static_cast<std::uint64_t>(to);
        return 0;
      }
      case ZIP_SOURCE_TELL:
        return static_cast<zip_int64_t>(v->pos);
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(
            ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
            ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, -1);
      default:
        zip_error_set(&v->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }
};

bool pread_all(int fd, char* out, std::size_t len, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < len) {
    const ssize_t n = ::pread(fd, out + done, len - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// Worked sizes: a name of 8 bytes, no extra field and 100 compressed bytes give body = 30 + 8 + 0
// + 100 = 138. The central record is 46 + 8 = 54 bytes, and the end record adds 22, so the view is
// 214 bytes.
zip_t* open_entry_alone(int fd, const RawEntry& entry, std::string& error) {
  // The local header gives the length of what precedes the bytes, and the
  // name, version and time that libzip compares with a central record.
  std::string local(kLocalSize, '\0');
  if (!pread_all(fd, local.data(), kLocalSize, entry.local_offset) ||
      read_le(local, 0, 4) != 0x04034b50) {
    error = zip_error_text(ZIP_ER_NOZIP);
    return nullptr;
  }
  // The local header's own name and extra lengths are used here, because the central record's
  // extra field may differ in length.
  const std::size_t name_len = read_le(local, 26, 2);
  const std::size_t extra_len = read_le(local, 28, 2);
  std::string name(name_len, '\0');
  if (!pread_all(fd, name.data(), name_len, entry.local_offset + kLocalSize)) {
    error = zip_error_text(ZIP_ER_READ);
    return nullptr;
  }
  auto view = std::make_unique<EntryView>();
  view->fd = fd;
  view->base = entry.local_offset;
  view->body = kLocalSize + name_len + extra_len + entry.compressed_size;
  zip_error_init(&view->error);

  // From 0xFFFFFFFF up, a size no longer fits in 32 bits. The fields then hold 0xFFFFFFFF and a
  // ZIP64 extra field (tag 1, 16 bytes, 20 with its header) carries both real sizes.
  const bool sizes_64 = entry.size >= 0xFFFFFFFF || entry.compressed_size >= 0xFFFFFFFF;
  std::string& out = view->tail;
  put(out, 0x02014b50, 4);
  put(out, (3 << 8) | 45, 2);
  put(out, read_le(local, 4, 2), 2);  // version needed
  put(out, entry.flags, 2);
  put(out, entry.method, 2);
  put(out, read_le(local, 10, 4), 4);  // time and date
  put(out, entry.crc, 4);
  put(out, sizes_64 ? 0xFFFFFFFF : entry.compressed_size, 4);
  put(out, sizes_64 ? 0xFFFFFFFF : entry.size, 4);
  put(out, name_len, 2);
  put(out, sizes_64 ? 20 : 0, 2);
  put(out, 0, 2 + 2 + 2);  // comment, disk, internal attributes
  put(out, 0, 4);          // external attributes
  put(out, 0, 4);          // the local header starts the view
  out += name;
  if (sizes_64) {
    put(out, 0x0001, 2);
    put(out, 16, 2);
    put(out, entry.size, 8);
    put(out, entry.compressed_size, 8);
  }
  // The central directory starts right after the entry's compressed bytes in the view.
  const std::uint64_t cd_offset = view->body;
  const std::uint64_t cd_size = out.size();
  // When the directory starts at 0xFFFFFFFF or beyond, a ZIP64 end record (44 bytes after its size
  // field) and its locator precede the plain end record. The locator points at `end64`, where that
  // record begins.
  if (cd_offset >= 0xFFFFFFFF) {
    const std::uint64_t end64 = cd_offset + cd_size;
    put(out, 0x06064b50, 4);
    put(out, 44, 8);
    put(out, 45, 2);
    put(out, 45, 2);
    put(out, 0, 4 + 4);
    put(out, 1, 8);
    put(out, 1, 8);
    put(out, cd_size, 8);
    put(out, cd_offset, 8);
    put(out, 0x07064b50, 4);
    put(out, 0, 4);
    put(out, end64, 8);
    put(out, 1, 4);
  }
  put(out, 0x06054b50, 4);
  put(out, 0, 2 + 2);
  put(out, 1, 2);
  put(out, 1, 2);
  put(out, cd_size, 4);
  // The plain end record says one entry. Its 32-bit offset is capped at 0xFFFFFFFF, which sends
  // readers to the ZIP64 record.
  put(out, std::min<std::uint64_t>(cd_offset, 0xFFFFFFFF), 4);
  put(out, 0, 2);

  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_function_create(&EntryView::callback, view.get(), &err);
  if (src == nullptr) {
    error = zip_error_strerror(&err);
    zip_error_fini(&err);
    return nullptr;
  }
  (void)view.release();  // the source frees it
  // If opening fails, freeing the source runs its FREE command, which deletes the view released
  // above.
  zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &err);
  if (za == nullptr) {
    error = zip_error_strerror(&err);
    zip_source_free(src);
  }
  zip_error_fini(&err);
  return za;
}

}  // namespace tavvik::backup::detail
