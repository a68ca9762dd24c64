#pragma once
// Small file helpers the tests share.

#include <filesystem>
#include <string>

namespace tavvik::test {

// The whole file's bytes; empty when it cannot be opened.
std::string read_file(const std::filesystem::path& path);

}  // namespace tavvik::test
