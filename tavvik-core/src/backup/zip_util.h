#pragma once
// libzip ownership and the entry properties every archive entry carries.

#include <string>

#include <zip.h>

#include "backup/raw_names.h"

namespace tavvik::backup::detail {

// Owns an open archive; discards it unless closed.
class ZipArchive {
 public:
  ZipArchive() = default;
  explicit ZipArchive(zip_t* za) : za_(za) {}
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;
  ~ZipArchive() {
    if (za_ != nullptr) zip_discard(za_);
  }
  zip_t* get() const { return za_; }
  // Writes the archive out; false with `error` set when that fails.
  bool close(std::string& error);

 private:
  zip_t* za_ = nullptr;
};

// Text of a libzip error code.
std::string zip_error_text(int code);
// Text of the archive's last error.
std::string zip_error_text(zip_t* za);

// Opens the one entry `entry` of the archive read through `fd` (by pread,
// so threads may share it) as an archive of its own: its local header and
// bytes followed by a central directory that names only it. libzip then
// reads that entry as it would in the whole archive (method, CRC,
// encryption) without taking in the whole directory. Nothing, with `error`
// set, when the entry's local header cannot be read.
zip_t* open_entry_alone(int fd, const RawEntry& entry, std::string& error);

// Deflate level 6, mode 0644 of a regular file, DOS time 1980-01-01 00:00:00.
bool set_entry_properties(zip_t* za, zip_uint64_t index);

}  // namespace tavvik::backup::detail
