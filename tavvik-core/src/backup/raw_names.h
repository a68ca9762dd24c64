#pragma once
// Entry names as the central directory stores them. libzip hands out names
// as C strings with every NUL turned into a space, so a name that carried a
// NUL can only be seen here.

#include <cstdint>
#include <filesystem>
#include <set>

namespace tavvik::backup::detail {

// Indexes (in central-directory order) of entries whose stored name holds a
// NUL byte. Empty when the directory cannot be read; libzip has checked the
// archive by then, so that only happens with layouts we do not parse.
std::set<std::uint64_t> entries_named_with_nul(const std::filesystem::path& archive);

}  // namespace tavvik::backup::detail
