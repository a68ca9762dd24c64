// The file that keeps an exchange's checked rows between the read and the
// write lock.

#include "sync/row_spool.h"

#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_server.h"
#include "util/files.h"

namespace tavvik::test {
namespace {

namespace fs = std::filesystem;
using sync::Cell;
using sync::RowSpool;
using sync::RowValues;
using T = Cell::Type;

Cell cell(T type, std::int64_t integer = 0, std::uint64_t unsigned_value = 0, double real = 0,
          std::string text = {}) {
  Cell c;
  c.type = type;
  c.integer = integer;
  c.unsigned_value = unsigned_value;
  c.real = real;
  c.text = std::move(text);
  return c;
}

// A row of `columns` cells with those of `given` present at their places.
RowValues row(std::size_t columns, std::size_t position, std::optional<std::string> unknown_key,
              const std::vector<std::pair<std::size_t, Cell>>& given) {
  RowValues r;
  r.reset(columns);
  r.position = position;
  r.unknown_key = std::move(unknown_key);
  for (const auto& [i, c] : given) {
    r.cells[i] = c;
    r.present[i] = 1;
  }
  return r;
}

// What a row carries, in one comparable text (the values of cells left out
// do not matter).
std::string shown(std::uint8_t table, const RowValues& r) {
  std::string out = std::to_string(table) + "|" + std::to_string(r.cells.size()) + "|" +
                    std::to_string(r.position) + "|" + (r.unknown_key ? "?" + *r.unknown_key : "-");
  for (std::size_t i = 0; i < r.cells.size(); ++i) {
    if (!r.present[i]) continue;
    const Cell& c = r.cells[i];
    out += "|" + std::to_string(i) + ":" + std::to_string(static_cast<int>(c.type)) + ":";
    switch (c.type) {
      case T::Null:
        break;
      case T::Bool:
      case T::Integer:
        out += std::to_string(c.integer);
        break;
      case T::Unsigned:
        out += std::to_string(c.unsigned_value);
        break;
      case T::Float:
        out += std::to_string(c.real);
        break;
      default:
        out += std::to_string(c.text.size()) + ":" + c.text;
    }
  }
  return out;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  return out;
}

// Every kind of value comes back as it went in, across the buffer's edges
// (a text longer than the buffer, and enough rows to fill it many times),
// and a row read after a wider one keeps none of its cells.
TEST(RowSpool, RowsComeBackAsTheyWentIn) {
  TempDir dir;
  auto spool = RowSpool::create(dir.path());
  ASSERT_TRUE(spool) << spool.error().message();
  // Nothing is left in the folder, even while the spool lives.
  EXPECT_TRUE(names_in(dir.path()).empty());

  std::vector<std::pair<std::uint8_t, RowValues>> rows = {
      {1, row(12, 0, std::nullopt,
              {{0, cell(T::Text, 0, 0, 0, "W1")},
               {1, cell(T::Null)},
               {2, cell(T::Bool, 1)},
               {3, cell(T::Integer, std::numeric_limits<std::int64_t>::min())},
               {4, cell(T::Unsigned, 0, std::numeric_limits<std::uint64_t>::max())},
               {5, cell(T::Float, 0, 0, -0.1)},
               {6, cell(T::List, 0, 0, 0, R"(["a","b"])")},
               {7, cell(T::Sequence)},
               {8, cell(T::Map)},
               {11, cell(T::Text, 0, 0, 0, std::string(200'000, 'x') + std::string(1, '\0'))}})},
      {18, row(3, 7, "no_such_column", {{2, cell(T::Text, 0, 0, 0, "")}})},
      {18, row(3, 8, "", {{0, cell(T::Text, 0, 0, 0, "E1")}})},
  };
  for (int i = 0; i < 20'000; ++i) {
    rows.push_back({5, row(4, static_cast<std::size_t>(i), std::nullopt,
                           {{0, cell(T::Text, 0, 0, 0, "R" + std::to_string(i))},
                            {3, cell(T::Integer, -i)}})});
  }
  for (const auto& [table, r] : rows) ASSERT_TRUE((*spool)->put(table, r));
  ASSERT_TRUE((*spool)->rewind());
  EXPECT_GT((*spool)->size(), 200'000u);

  std::uint8_t table = 0;
  RowValues back;
  for (const auto& [want_table, want] : rows) {
    auto more = (*spool)->next(table, back);
    ASSERT_TRUE(more && *more);
    ASSERT_EQ(shown(table, back), shown(want_table, want));
  }
  auto end = (*spool)->next(table, back);
  ASSERT_TRUE(end);
  EXPECT_FALSE(*end);
}

// With a budget, the spool writes only the bytes it could take from it, and
// refuses the rest with the exchange's clear error rather than the disk's.
TEST(RowSpool, StopsAtItsBudget) {
  TempDir dir;
  constexpr std::uint64_t kFloor = 1 << 20;
  constexpr std::uint64_t kRoom = 300'000;
  util::set_disk_space_for_tests(fs::space_info{64 << 20, kFloor + kRoom, kFloor + kRoom});
  struct Guard {
    ~Guard() { util::set_disk_space_for_tests(std::nullopt); }
  } guard;
  util::SpaceBudget budget(dir.path(), kFloor);
  auto spool = RowSpool::create(dir.path(), &budget);
  ASSERT_TRUE(spool);

  const RowValues r =
      row(1, 0, std::nullopt, {{0, cell(T::Text, 0, 0, 0, std::string(1000, 'r'))}});
  Result<void> put;
  int stored = 0;
  for (; stored < 1000 && (put = (*spool)->put(0, r)); ++stored) {
  }
  ASSERT_FALSE(put);
  EXPECT_EQ(put.error().kind(), AppError::Kind::Validation);
  EXPECT_TRUE(put.error().message().starts_with("同步失敗: 磁碟可用空間不足，尚缺 "))
      << put.error().message();
  EXPECT_GT(stored, 200);
  EXPECT_LE((*spool)->size(), kRoom);
  EXPECT_FALSE((*spool)->rewind());
}

}  // namespace
}  // namespace tavvik::test
