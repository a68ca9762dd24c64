// The connection pool: first-come waiting and its timeout, reuse, the
// transaction guard, the statement cache and the PRAGMAs of each connection.

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <future>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "tavvik/db/db.h"

#include "db/raw.h"
#include "support/test_server.h"

namespace tavvik::db {
namespace {

class DbPoolTest : public ::testing::Test {
 protected:
  PoolPtr open(int max_connections = 8, std::int64_t acquire_timeout_ms = 30'000,
               bool foreign_keys = true) {
    PoolOptions options;
    options.path = dir_.path() / "pool.db";
    options.max_connections = max_connections;
    options.acquire_timeout_ms = acquire_timeout_ms;
    options.foreign_keys = foreign_keys;
    auto pool = Pool::open(options);
    EXPECT_TRUE(pool.has_value()) << (pool ? "" : pool.error().debug_text());
    return pool ? *pool : nullptr;
  }

  static std::int64_t count(Pool& pool, const std::string& sql) {
    auto conn = pool.acquire();
    EXPECT_TRUE(conn.has_value());
    auto st = conn->prepare(sql);
    EXPECT_TRUE(st.has_value());
    EXPECT_TRUE(st->step().value_or(false));
    return st->integer("n");
  }

  // A TEMP table lives and dies with its connection: it tells connections
  // apart where a reused address could not.
  static void mark(Connection& conn) {
    ASSERT_TRUE(conn.exec_script("CREATE TEMP TABLE marker (x)"));
  }
  static bool marked(Connection& conn) {
    auto st = conn.prepare("SELECT COUNT(*) AS n FROM sqlite_temp_master WHERE name = 'marker'");
    EXPECT_TRUE(st);
    EXPECT_TRUE(st->step().value_or(false));
    return st->integer("n") == 1;
  }

  // Spins until `n` requests queue; the pool exposes the count for this.
  static void wait_for_waiters(const Pool& pool, int n) {
    while (pool.waiting_count() < n) std::this_thread::yield();
  }

  test::TempDir dir_;
};

TEST_F(DbPoolTest, WaitersAreServedInArrivalOrder) {
  auto pool = open(1);
  auto held = pool->acquire();
  ASSERT_TRUE(held);

  std::mutex mutex;
  std::vector<int> order;
  auto waiter = [&](int id) {
    auto conn = pool->acquire();
    ASSERT_TRUE(conn) << conn.error().debug_text();
    std::lock_guard lock(mutex);
    order.push_back(id);
  };
  std::thread first(waiter, 1);
  wait_for_waiters(*pool, 1);
  std::thread second(waiter, 2);
  wait_for_waiters(*pool, 2);
  std::thread third(waiter, 3);
  wait_for_waiters(*pool, 3);

  { auto release = std::move(*held); }
  first.join();
  second.join();
  third.join();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(pool->open_count(), 1);
  EXPECT_EQ(pool->waiting_count(), 0);
}

TEST_F(DbPoolTest, AcquireTimesOutAsDatabaseErrorAndLeavesNoWaiterBehind) {
  auto pool = open(1, 50);
  std::optional<Connection> held;
  {
    auto c = pool->acquire();
    ASSERT_TRUE(c);
    held.emplace(std::move(*c));
  }
  mark(*held);

  auto late = pool->acquire();
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().kind(), AppError::Kind::Database);
  EXPECT_EQ(late.error().http_status(), 500);
  ASSERT_TRUE(late.error().db_error());
  EXPECT_EQ(late.error().db_error()->code, SQLITE_BUSY);
  EXPECT_EQ(pool->waiting_count(), 0);

  // The connection released afterwards goes to the idle list, not to the
  // request that gave up.
  held.reset();
  auto again = pool->acquire();
  ASSERT_TRUE(again);
  EXPECT_TRUE(marked(*again));
  EXPECT_EQ(pool->open_count(), 1);
}

TEST_F(DbPoolTest, ReleasedConnectionsAreReusedAndOpenedOnlyOnDemand) {
  auto pool = open(3);
  EXPECT_EQ(pool->open_count(), 1);  // opening makes the first one
  {
    auto c = pool->acquire();
    ASSERT_TRUE(c);
    mark(*c);
  }
  {
    auto a = pool->acquire();
    auto b = pool->acquire();
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(marked(*a));
    EXPECT_FALSE(marked(*b));
    EXPECT_EQ(pool->open_count(), 2);
  }
  EXPECT_EQ(pool->open_count(), 2);
  auto c = pool->acquire();
  ASSERT_TRUE(c);
  EXPECT_EQ(pool->open_count(), 2);
}

TEST_F(DbPoolTest, TransactionGuardRollsBackUnlessCommitted) {
  auto pool = open(2);
  ASSERT_TRUE(pool->execute("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT NOT NULL)"));
  {
    auto conn = pool->acquire();
    ASSERT_TRUE(conn);
    auto tx = conn->begin_immediate();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(conn->execute("INSERT INTO t (v) VALUES (?1)", "dropped"));
    // The guard dies here without a commit.
  }
  EXPECT_EQ(count(*pool, "SELECT COUNT(*) AS n FROM t"), 0);

  {
    auto conn = pool->acquire();
    ASSERT_TRUE(conn);
    auto tx = conn->begin_immediate();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(conn->execute("INSERT INTO t (v) VALUES (?1)", "kept"));
    ASSERT_TRUE(tx->commit());
    EXPECT_TRUE(sqlite3_get_autocommit(conn->handle()));
    // A second commit is refused, not sent to SQLite.
    auto twice = tx->commit();
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error().kind(), AppError::Kind::Internal);
  }
  // Seen from another connection than the one that wrote it.
  auto writer = pool->acquire();
  ASSERT_TRUE(writer);
  EXPECT_EQ(count(*pool, "SELECT COUNT(*) AS n FROM t WHERE v = 'kept'"), 1);
  EXPECT_EQ(pool->open_count(), 2);
}

TEST_F(DbPoolTest, WriteTransactionsOfTwoConnectionsDoNotInterleave) {
  auto pool = open(2);
  ASSERT_TRUE(pool->execute("CREATE TABLE t (id INTEGER PRIMARY KEY)"));
  auto a = pool->acquire();
  ASSERT_TRUE(a);
  auto tx = a->begin_immediate();
  ASSERT_TRUE(tx);
  // The other connection is blocked by the write lock; no busy wait here.
  auto b = pool->acquire();
  ASSERT_TRUE(b);
  ASSERT_EQ(sqlite3_busy_timeout(b->handle(), 0), SQLITE_OK);
  auto second = b->begin_immediate();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind(), AppError::Kind::Database);
  EXPECT_EQ(second.error().db_error()->code, SQLITE_BUSY);
  EXPECT_TRUE(sqlite3_get_autocommit(b->handle()));
  // The transaction statements are prepared once per connection: the one
  // that failed runs again once the lock is free.
  ASSERT_TRUE(tx->commit());
  auto third = b->begin_immediate();
  ASSERT_TRUE(third) << third.error().debug_text();
  ASSERT_TRUE(b->execute("INSERT INTO t DEFAULT VALUES"));
  ASSERT_TRUE(third->commit());
  auto st = a->prepare("SELECT COUNT(*) AS n FROM t");
  ASSERT_TRUE(st);
  ASSERT_TRUE(st->step().value_or(false));
  EXPECT_EQ(st->integer("n"), 1);
}

TEST_F(DbPoolTest, ConnectionLeftInsideATransactionIsClosedNotReused) {
  auto pool = open(1, 30'000);
  ASSERT_TRUE(pool->execute("CREATE TABLE t (id INTEGER PRIMARY KEY)"));
  {
    auto conn = pool->acquire();
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->exec_script("BEGIN; INSERT INTO t DEFAULT VALUES;"));
  }
  EXPECT_EQ(pool->open_count(), 0);
  EXPECT_EQ(count(*pool, "SELECT COUNT(*) AS n FROM t"), 0);

  // The same while someone waits: the waiter gets a fresh connection.
  auto broken = pool->acquire();
  ASSERT_TRUE(broken);
  ASSERT_TRUE(broken->exec_script("BEGIN; INSERT INTO t DEFAULT VALUES;"));
  std::atomic<bool> autocommit{false};
  std::thread waiter([&] {
    auto conn = pool->acquire();
    ASSERT_TRUE(conn) << conn.error().debug_text();
    autocommit = sqlite3_get_autocommit(conn->handle()) != 0;
  });
  wait_for_waiters(*pool, 1);
  { auto release = std::move(*broken); }
  waiter.join();
  EXPECT_TRUE(autocommit);
  EXPECT_EQ(pool->open_count(), 1);
  EXPECT_EQ(count(*pool, "SELECT COUNT(*) AS n FROM t"), 0);
}

TEST_F(DbPoolTest, ExpiredIdleConnectionsAreReplaced) {
  PoolOptions options;
  options.path = dir_.path() / "pool.db";
  options.idle_timeout_ms = -1;  // every idle connection counts as expired
  auto pool = Pool::open(options);
  ASSERT_TRUE(pool);
  {
    auto conn = (*pool)->acquire();
    ASSERT_TRUE(conn);
    mark(*conn);
  }
  auto conn = (*pool)->acquire();
  ASSERT_TRUE(conn);
  EXPECT_FALSE(marked(*conn));
  EXPECT_EQ((*pool)->open_count(), 1);  // the old one closed, a new one opened
}

// What a crowd opened goes once the server is quiet: the least recently
// used connections close, and of those kept only the latest keeps its cache.
TEST_F(DbPoolTest, SheddingClosesTheOldestIdleConnectionsAndEmptiesTheOthersCaches) {
  auto pool = open(8);
  {
    auto conn = pool->acquire();
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->exec_script(
        "CREATE TABLE t (v BLOB); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
        "WHERE i < 300) INSERT INTO t SELECT randomblob(2000) FROM n"));
  }
  auto cache_used = [](Connection& conn) {
    int used = 0;
    int high = 0;
    sqlite3_db_status(conn.handle(), SQLITE_DBSTATUS_CACHE_USED, &used, &high, 0);
    return used;
  };
  const std::vector<std::string> names = {"oldest", "middle", "latest"};
  {
    std::vector<std::optional<Connection>> held;
    for (const auto& name : names) {
      auto conn = pool->acquire();
      ASSERT_TRUE(conn);
      ASSERT_TRUE(conn->exec_script("CREATE TEMP TABLE " + name + " (x)"));
      auto st = conn->prepare("SELECT SUM(LENGTH(v)) AS n FROM t");
      ASSERT_TRUE(st && st->step().value_or(false));
      EXPECT_GT(cache_used(*conn), 500'000);
      held.emplace_back(std::move(*conn));
    }
    for (auto& conn : held) conn.reset();  // given back oldest first
  }
  EXPECT_EQ(pool->open_count(), 3);

  pool->shed_idle(2);
  EXPECT_EQ(pool->open_count(), 2);
  auto tagged = [](Connection& conn, const std::string& name) {
    auto st =
        conn.prepare("SELECT COUNT(*) AS n FROM sqlite_temp_master WHERE name = '" + name + "'");
    EXPECT_TRUE(st && st->step().value_or(false));
    return st && st->integer("n") == 1;
  };
  {
    auto latest = pool->acquire();
    auto middle = pool->acquire();
    ASSERT_TRUE(latest && middle);
    EXPECT_TRUE(tagged(*latest, "latest"));
    EXPECT_TRUE(tagged(*middle, "middle"));
    EXPECT_GT(cache_used(*latest), 500'000);
    EXPECT_LT(cache_used(*middle), 100'000);
    EXPECT_EQ(pool->open_count(), 2);  // the oldest is closed, not idle elsewhere
  }
  // Nothing idle beyond the limit: shedding closes nothing.
  pool->shed_idle(2);
  EXPECT_EQ(pool->open_count(), 2);
}

TEST_F(DbPoolTest, SameSqlPreparedTwiceAtOnceGivesIndependentStatements) {
  auto pool = open();
  auto conn = pool->acquire();
  ASSERT_TRUE(conn);
  const std::string sql = "SELECT ?1 AS v";
  {
    auto outer = conn->prepare(sql);
    ASSERT_TRUE(outer);
    outer->bind(1, "outer");
    ASSERT_TRUE(outer->step().value_or(false));
    {
      auto inner = conn->prepare(sql);
      ASSERT_TRUE(inner);
      inner->bind(1, "inner");
      ASSERT_TRUE(inner->step().value_or(false));
      EXPECT_EQ(inner->text("v"), "inner");
      EXPECT_EQ(outer->text("v"), "outer");
    }
    EXPECT_EQ(outer->text("v"), "outer");
  }
  // The cached statement comes back reset and without the old binding.
  auto again = conn->prepare(sql);
  ASSERT_TRUE(again);
  ASSERT_TRUE(again->step().value_or(false));
  EXPECT_TRUE(again->is_null("v"));
}

TEST_F(DbPoolTest, FailedStepIsADatabaseErrorAndTheStatementStaysUsable) {
  auto pool = open();
  auto conn = pool->acquire();
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->exec_script("CREATE TABLE t (k TEXT PRIMARY KEY)"));
  const std::string sql = "INSERT INTO t (k) VALUES (?1)";
  ASSERT_TRUE(conn->execute(sql, "a"));
  auto dup = conn->execute(sql, "a");
  ASSERT_FALSE(dup);
  ASSERT_TRUE(dup.error().db_error());
  EXPECT_EQ(dup.error().db_error()->code, SQLITE_CONSTRAINT);
  EXPECT_EQ(dup.error().db_error()->extended_code, SQLITE_CONSTRAINT_PRIMARYKEY);
  EXPECT_NE(dup.error().db_error()->message.find("UNIQUE"), std::string::npos);
  auto next = conn->execute(sql, "b");
  ASSERT_TRUE(next);
  EXPECT_EQ(*next, 1);

  auto bad = conn->prepare("SELEC 1");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), AppError::Kind::Database);
}

TEST_F(DbPoolTest, ColumnsAreReadByName) {
  auto pool = open();
  auto conn = pool->acquire();
  ASSERT_TRUE(conn);
  auto st = conn->prepare(
      "SELECT 'Mochi' AS name, NULL AS breed, 42 AS age, 4.125 AS kg, NULL AS note_kg, "
      "x'00ff10' AS photo, 0 AS neutered, '' AS empty");
  ASSERT_TRUE(st);
  ASSERT_TRUE(st->step().value_or(false));

  EXPECT_EQ(st->text("name"), "Mochi");
  EXPECT_EQ(st->opt_text("name"), "Mochi");
  EXPECT_EQ(st->opt_text("breed"), std::nullopt);
  EXPECT_EQ(st->text("breed"), "");
  EXPECT_EQ(st->integer("age"), 42);
  EXPECT_EQ(st->opt_integer("age"), 42);
  EXPECT_EQ(st->opt_integer("breed"), std::nullopt);
  EXPECT_DOUBLE_EQ(st->real("kg"), 4.125);
  EXPECT_EQ(st->opt_real("note_kg"), std::nullopt);
  EXPECT_EQ(st->blob("photo"), (std::vector<unsigned char>{0x00, 0xff, 0x10}));
  EXPECT_FALSE(st->boolean("neutered"));
  EXPECT_EQ(st->opt_text("empty"), "");  // empty text is not NULL
  EXPECT_FALSE(st->is_null("empty"));
  EXPECT_EQ(st->column_index("kg"), 3);
  EXPECT_TRUE(st->has_column("note_kg"));
  EXPECT_FALSE(st->has_column("nope"));
  EXPECT_EQ(st->column_name(0), "name");
  EXPECT_FALSE(st->step().value_or(true));
}

// Row readers ask for their columns in a fixed order; the statement learns it
// on the first row. Any other order, a repeated name or a reader that skips
// columns must still find the right column on every row.
TEST_F(DbPoolTest, ColumnsAreFoundInAnyOrderOnEveryRow) {
  auto pool = open();
  auto conn = pool->acquire();
  ASSERT_TRUE(conn);
  const std::string sql =
      "WITH RECURSIVE n(value) AS (SELECT 1 UNION ALL SELECT value + 1 FROM n WHERE value < 6) "
      "SELECT value AS a, value * 10 AS b, 'r' || value AS c, NULL AS d FROM n";
  const std::vector<std::vector<std::string>> orders = {
      {"a", "b", "c", "d"},      {"a", "b", "c", "d"}, {"c", "a", "d", "b"}, {"b", "b", "a"}, {"d"},
      {"a", "c", "a", "c", "b"},
  };
  // Twice: the second run reuses the cached statement and what it learnt.
  for (int run = 0; run < 2; ++run) {
    auto st = conn->prepare(sql);
    ASSERT_TRUE(st);
    for (std::int64_t row = 1; row <= 6; ++row) {
      ASSERT_TRUE(st->step().value_or(false));
      for (const auto& name : orders[static_cast<std::size_t>(row - 1)]) {
        SCOPED_TRACE("run " + std::to_string(run) + " row " + std::to_string(row) + " " + name);
        if (name == "a") {
          EXPECT_EQ(st->integer("a"), row);
        } else if (name == "b") {
          EXPECT_EQ(st->integer("b"), row * 10);
        } else if (name == "c") {
          EXPECT_EQ(st->text("c"), "r" + std::to_string(row));
        } else {
          EXPECT_EQ(st->opt_text("d"), std::nullopt);
        }
      }
    }
  }
}

// A misspelt column never reads as an empty value: the tests (and debug
// builds) stop on it with the name and the statement; elsewhere it throws,
// which a handler answers as an internal error.
TEST_F(DbPoolTest, MisspeltColumnIsAFault) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto pool = open();
  auto conn = pool->acquire();
  ASSERT_TRUE(conn);
  auto st = conn->prepare("SELECT 'Mochi' AS name, 4 AS age");
  ASSERT_TRUE(st);
  ASSERT_TRUE(st->step().value_or(false));
  ASSERT_TRUE(strict_columns());
  EXPECT_DEATH((void)st->text("nmae"), "unknown column 'nmae' in: SELECT 'Mochi' AS name");
  EXPECT_DEATH((void)st->opt_integer("ages"), "unknown column 'ages'");

  set_strict_columns(false);
  EXPECT_THROW((void)st->text("nmae"), UnknownColumn);
  EXPECT_THROW((void)st->is_null("nmae"), UnknownColumn);
  set_strict_columns(true);
  EXPECT_EQ(st->text("name"), "Mochi");
}

// A parameter that cannot be bound fails the statement instead of running it
// with that parameter NULL.
TEST_F(DbPoolTest, FailedBindIsADatabaseErrorAndNothingRuns) {
  auto pool = open();
  auto conn = pool->acquire();
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->exec_script("CREATE TABLE t (k TEXT, v TEXT)"));
  const std::string sql = "INSERT INTO t (k, v) VALUES (?1, ?2)";
  {
    auto st = conn->prepare(sql);
    ASSERT_TRUE(st);
    st->bind(1, "a").bind(3, "too far").bind(2, "b");
    auto r = st->run();
    ASSERT_FALSE(r);
    ASSERT_TRUE(r.error().db_error());
    EXPECT_EQ(r.error().db_error()->code, SQLITE_RANGE);
    EXPECT_NE(r.error().db_error()->message.find("parameter 3"), std::string::npos);
  }
  auto too_many = conn->execute(sql, "a", "b", "c");
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error().kind(), AppError::Kind::Database);
  EXPECT_EQ(count(*pool, "SELECT COUNT(*) AS n FROM t"), 0);
  // The cached statement is sound again for the next caller.
  ASSERT_TRUE(conn->execute(sql, "a", "b"));
  EXPECT_EQ(count(*pool, "SELECT COUNT(*) AS n FROM t"), 1);
}

TEST_F(DbPoolTest, EveryNewConnectionGetsTheJournalPragmas) {
  struct Case {
    bool foreign_keys;
    std::int64_t expected_fk;
  };
  for (const Case& c : {Case{true, 1}, Case{false, 0}}) {
    SCOPED_TRACE(c.foreign_keys);
    test::TempDir dir;
    PoolOptions options;
    options.path = dir.path() / "p.db";
    options.max_connections = 3;
    options.foreign_keys = c.foreign_keys;
    auto pool = Pool::open(options);
    ASSERT_TRUE(pool);
    // Three leased at once: the first and two opened later.
    std::vector<Connection> conns;
    for (int i = 0; i < 3; ++i) {
      auto conn = (*pool)->acquire();
      ASSERT_TRUE(conn);
      conns.push_back(std::move(*conn));
    }
    EXPECT_EQ((*pool)->open_count(), 3);
    for (auto& conn : conns) {
      auto pragma = [&](const std::string& name, const std::string& column) {
        auto st = conn.prepare("PRAGMA " + name);
        EXPECT_TRUE(st);
        EXPECT_TRUE(st->step().value_or(false));
        return st->text(column);
      };
      EXPECT_EQ(pragma("foreign_keys", "foreign_keys"), std::to_string(c.expected_fk));
      EXPECT_EQ(pragma("journal_mode", "journal_mode"), "wal");
      EXPECT_EQ(pragma("synchronous", "synchronous"), "1");  // NORMAL
    }
  }
}

// A long write (the import's copy) holds the lock as long as it needs: a
// write on a pooled connection, and one on a dedicated connection (as the
// delta apply's), wait for it to end and then go through, where the busy
// timeout alone would have failed them.
TEST_F(DbPoolTest, WritesThatMeetALongWriteWaitForItsEnd) {
  auto pool = open(2);
  ASSERT_TRUE(pool->execute("CREATE TABLE t (id INTEGER PRIMARY KEY)"));
  auto opened = open_connection(pool->options().path, false);
  ASSERT_TRUE(opened);
  RawDb holder(*opened);
  ASSERT_TRUE(exec(holder.get(), "BEGIN IMMEDIATE"));
  ASSERT_TRUE(exec(holder.get(), "INSERT INTO t DEFAULT VALUES"));
  std::optional<LongWrite> long_write;
  long_write.emplace(holder.get());

  auto pooled = std::async(std::launch::async, [&]() -> Result<void> {
    auto conn = TRY(pool->acquire());
    auto tx = TRY(conn.begin_immediate());
    TRY(conn.execute("INSERT INTO t DEFAULT VALUES"));
    return tx.commit();
  });
  auto dedicated = std::async(std::launch::async, [&]() -> Result<void> {
    RawDb conn(TRY(open_connection(pool->options().path, false)));
    return exec(conn.get(), "INSERT INTO t DEFAULT VALUES");
  });
  // Held until both wait for it; bounded so that a fault cannot hang the test.
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (long_write_waiters() < 2 && std::chrono::steady_clock::now() < bound) {
    ASSERT_NE(pooled.wait_for(std::chrono::milliseconds(5)), std::future_status::ready);
    ASSERT_NE(dedicated.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
  }
  EXPECT_EQ(long_write_waiters(), 2);
  ASSERT_TRUE(exec(holder.get(), "COMMIT"));
  long_write.reset();
  auto p = pooled.get();
  EXPECT_TRUE(p) << p.error().debug_text();
  auto d = dedicated.get();
  EXPECT_TRUE(d) << d.error().debug_text();
  EXPECT_EQ(count(*pool, "SELECT COUNT(*) AS n FROM t"), 3);
  EXPECT_EQ(long_write_waiters(), 0);
}

// Writes that meet a long write while on pooled connections (begun before
// the intake held them back) count against no cap while they wait: a read
// still gets a connection, where it used to time out behind them.
TEST_F(DbPoolTest, AReadGetsAConnectionBesideWritesWaitingForALongWrite) {
  auto pool = open(2, 20'000);
  ASSERT_TRUE(pool->execute("CREATE TABLE t (id INTEGER PRIMARY KEY)"));
  auto opened = open_connection(pool->options().path, false);
  ASSERT_TRUE(opened);
  RawDb holder(*opened);
  ASSERT_TRUE(exec(holder.get(), "BEGIN IMMEDIATE"));
  std::optional<LongWrite> long_write;
  long_write.emplace(holder.get());
  ASSERT_TRUE(pool->long_write_held());

  constexpr int kWrites = 3;  // more than the pool's connections
  std::vector<std::future<Result<void>>> writes;
  for (int i = 0; i < kWrites; ++i) {
    writes.push_back(std::async(std::launch::async, [&]() -> Result<void> {
      auto conn = TRY(pool->acquire());
      auto tx = TRY(conn.begin_immediate());
      TRY(conn.execute("INSERT INTO t DEFAULT VALUES"));
      return tx.commit();
    }));
  }
  // Every write waits, for the long write or for a connection.
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (long_write_waiters() + pool->waiting_count() < kWrites &&
         std::chrono::steady_clock::now() < bound &&
         writes.front().wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
  }
  // Not fatal: the writes must still be let go below.
  if (auto read = pool->acquire(); read) {
    auto rows = read->prepare("SELECT COUNT(*) AS n FROM t");
    ASSERT_TRUE(rows && rows->step().value_or(false));
    EXPECT_EQ(rows->integer("n"), 0);
    EXPECT_EQ(long_write_waiters(), kWrites);
  } else {
    ADD_FAILURE() << read.error().debug_text();
  }

  ASSERT_TRUE(exec(holder.get(), "COMMIT"));
  long_write.reset();
  EXPECT_FALSE(pool->long_write_held());
  for (auto& w : writes) {
    auto r = w.get();
    EXPECT_TRUE(r) << r.error().debug_text();
  }
  EXPECT_EQ(count(*pool, "SELECT COUNT(*) AS n FROM t"), kWrites);
  // What was opened beyond the cap is closed as it comes back.
  EXPECT_LE(pool->open_count(), 2);
}

// Many threads through a small pool: every request is served, the pool never
// opens more than its maximum, and broken connections hand their slot on.
TEST_F(DbPoolTest, ManyThreadsShareASmallPoolWithoutLosingASlot) {
  auto pool = open(2);
  ASSERT_TRUE(pool->execute("CREATE TABLE t (id INTEGER PRIMARY KEY, who INTEGER NOT NULL)"));
  constexpr int kThreads = 8;
  constexpr int kRounds = 40;
  std::atomic<int> max_open{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        auto conn = pool->acquire();
        if (!conn) {
          ++failures;
          continue;
        }
        int open_now = pool->open_count();
        for (int seen = max_open.load();
             open_now > seen && !max_open.compare_exchange_weak(seen, open_now);) {
        }
        if (i % 5 == 4) {
          // Left inside a transaction on purpose: the pool must close this
          // connection (dropping the row) and hand the slot on.
          if (!conn->exec_script("BEGIN IMMEDIATE; INSERT INTO t (who) VALUES (-1);")) ++failures;
          continue;
        }
        auto tx = conn->begin_immediate();
        if (!tx || !conn->execute("INSERT INTO t (who) VALUES (?1)", t)) {
          ++failures;
          continue;
        }
        if (!tx->commit()) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_LE(max_open.load(), 2);
  EXPECT_EQ(pool->waiting_count(), 0);
  EXPECT_EQ(count(*pool, "SELECT COUNT(*) AS n FROM t"), kThreads * kRounds * 4 / 5);
}

TEST_F(DbPoolTest, StatementsBeyondTheCacheStillWork) {
  auto pool = open();
  auto conn = pool->acquire();
  ASSERT_TRUE(conn);
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 300; ++i) {
      auto st = conn->prepare("SELECT " + std::to_string(i) + " AS v, ?1 AS p");
      ASSERT_TRUE(st) << i;
      st->bind(1, i * 2);
      ASSERT_TRUE(st->step().value_or(false));
      EXPECT_EQ(st->integer("v"), i);
      EXPECT_EQ(st->integer("p"), i * 2);
    }
  }
}

TEST_F(DbPoolTest, UnicodeLowerFoldsBeyondAscii) {
  auto pool = open();
  auto conn = pool->acquire();
  ASSERT_TRUE(conn);
  auto st = conn->prepare("SELECT unicode_lower('ÄBC Ω') AS l, unicode_lower(NULL) AS n");
  ASSERT_TRUE(st);
  ASSERT_TRUE(st->step().value_or(false));
  EXPECT_EQ(st->text("l"), "äbc ω");
  EXPECT_TRUE(st->is_null("n"));
}

}  // namespace
}  // namespace tavvik::db
