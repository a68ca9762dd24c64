/*
 * Reads a whole file as raw bytes through stream iterators, with no newline translation.
 */
#include "support/files.h"

#include <fstream>

#include <iterator>

namespace tavvik::test {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace tavvik::test
