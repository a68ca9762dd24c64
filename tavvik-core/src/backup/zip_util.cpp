#include "backup/zip_util.h"

namespace tavvik::backup::detail {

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
  return zip_set_file_compression(za, index, ZIP_CM_DEFLATE, 6) == 0 &&
         zip_file_set_external_attributes(za, index, 0, ZIP_OPSYS_UNIX, kRegularFile0644 << 16) ==
             0 &&
         zip_file_set_dostime(za, index, 0, kDosDate1980, 0) == 0;
}

}  // namespace tavvik::backup::detail
