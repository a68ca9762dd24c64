// The raw handles of the dedicated connections (import, delta apply): a bind
// that fails stops the statement, as it does for the pooled statements.

#include <functional>
#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "tavvik/db/db.h"

#include "db/raw.h"
#include "support/test_server.h"

namespace tavvik::db {
namespace {

class DbRawTest : public ::testing::Test {
 protected:
  DbRawTest() : db_(open_connection(dir_.path() / "raw.db", true).value_or(nullptr)) {
    EXPECT_NE(db_.get(), nullptr);
    EXPECT_TRUE(exec(db_.get(), "CREATE TABLE t (k TEXT, v)"));
  }

  std::int64_t rows() {
    RawStmt st(db_.get(), "SELECT COUNT(*) FROM t");
    EXPECT_EQ(st.step(), SQLITE_ROW);
    return sqlite3_column_int64(st.get(), 0);
  }

  test::TempDir dir_;
  RawDb db_;
};

TEST_F(DbRawTest, ABindOutOfRangeFailsTheStepAndNothingRuns) {
  sqlite3_stmt* other = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db_.get(), "SELECT 7", -1, &other, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(other), SQLITE_ROW);
  const sqlite3_value* seven = sqlite3_column_value(other, 0);

  struct Case {
    const char* name;
    std::function<void(RawStmt&)> bind;
  };
  const Case cases[] = {
      {"null", [](RawStmt& st) { st.bind_null(3); }},
      {"int64", [](RawStmt& st) { st.bind_int64(3, 1); }},
      {"double", [](RawStmt& st) { st.bind_double(3, 1.5); }},
      {"text", [](RawStmt& st) { st.bind_text(3, "too far"); }},
      {"value", [&](RawStmt& st) { st.bind_value(3, seven); }},
      {"index 0", [](RawStmt& st) { st.bind_text(0, "none"); }},
  };
  RawStmt insert(db_.get(), "INSERT INTO t (k, v) VALUES (?1, ?2)");
  ASSERT_TRUE(insert.ok());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    insert.bind_text(1, "a");
    c.bind(insert);
    insert.bind_text(2, "b");  // a later good bind does not hide the failure
    const int rc = insert.step();
    EXPECT_EQ(rc, SQLITE_RANGE);
    const AppError failure = insert.failure(rc);
    EXPECT_EQ(failure.kind(), AppError::Kind::Database);
    ASSERT_TRUE(failure.db_error());
    EXPECT_EQ(failure.db_error()->code, SQLITE_RANGE);
    EXPECT_NE(failure.db_error()->message.find("binding parameter"), std::string::npos)
        << failure.db_error()->message;
    insert.reset();
    EXPECT_EQ(rows(), 0);
  }
  sqlite3_finalize(other);

  // After the reset the statement is sound for the next row.
  insert.bind_text(1, "a");
  insert.bind_int64(2, 5);
  EXPECT_EQ(insert.step(), SQLITE_DONE);
  EXPECT_EQ(rows(), 1);
}

// No handle behind the statement (its prepare failed, or it was moved away):
// the bind itself is reported, not only the step that cannot run.
TEST_F(DbRawTest, ABindWithoutAStatementIsReported) {
  RawStmt broken(db_.get(), "SELEC 1");
  ASSERT_FALSE(broken.ok());
  broken.bind_text(1, "x");
  const int rc = broken.step();
  EXPECT_NE(rc, SQLITE_ROW);
  EXPECT_NE(rc, SQLITE_DONE);
  ASSERT_TRUE(broken.failure(rc).db_error());
  EXPECT_NE(broken.failure(rc).db_error()->message.find("binding parameter 1"), std::string::npos);

  auto pool = Pool::open({.path = dir_.path() / "pooled.db"});
  ASSERT_TRUE(pool);
  auto conn = (*pool)->acquire();
  ASSERT_TRUE(conn);
  auto st = conn->prepare("SELECT ?1");
  ASSERT_TRUE(st);
  Statement kept = std::move(*st);
  st->bind(1, "x");
  auto stepped = st->step();
  ASSERT_FALSE(stepped);
  ASSERT_TRUE(stepped.error().db_error());
  EXPECT_NE(stepped.error().db_error()->message.find("binding parameter 1"), std::string::npos);
  EXPECT_TRUE(kept.bind(1, "y").step().value_or(false));
}

TEST_F(DbRawTest, TxGuardRollsBackUnlessCommitted) {
  {
    TxGuard tx(db_.get());
    ASSERT_TRUE(exec(db_.get(), "BEGIN IMMEDIATE"));
    ASSERT_TRUE(exec(db_.get(), "INSERT INTO t (k) VALUES ('dropped')"));
  }
  EXPECT_EQ(rows(), 0);
  {
    TxGuard tx(db_.get());
    ASSERT_TRUE(exec(db_.get(), "BEGIN IMMEDIATE"));
    ASSERT_TRUE(exec(db_.get(), "INSERT INTO t (k) VALUES ('kept')"));
    ASSERT_TRUE(tx.commit());
  }
  EXPECT_EQ(rows(), 1);
}

}  // namespace
}  // namespace tavvik::db
