// The database server backend: what differs from the embedded file (how a
// connection finds its server, the key that stands for the collation and the
// indexes that hold it). Run on the server only (ZURVA_TEST_BACKEND=postgres);
// the behaviour both backends share is tested by the other suites of tests/db
// on both.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "db/db.h"
#include "tests/db/db_fixture.h"

namespace zurvafun::testing {
namespace {

class DbServer : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    if (!testPostgres()) GTEST_SKIP() << "a test of the database server";
  }
};

constexpr const char* kMembers = R"sql(
CREATE TABLE m (id INTEGER PRIMARY KEY AUTOINCREMENT, nickname VARCHAR(50) COLLATE ZV, grade INTEGER,
  emoney MONEY DEFAULT 0, vip BIT, addtime DATETIME);
CREATE INDEX ix_m_nickname ON m (nickname);
INSERT INTO m (id, nickname, grade, emoney, vip, addtime) VALUES (1, 'Ab  ', 1, 7.5, 1, '2026-03-01 08:09:10');
INSERT INTO m (id, nickname, grade, emoney, vip, addtime) VALUES (2, 'ab', 2, 0.0001, 0, NULL);
INSERT INTO m (id, nickname, grade, emoney, vip, addtime) VALUES (3, 'Cd', 3, -12, NULL, NULL);
)sql";

TEST_F(DbServer, TheServerNameOpensTheServerAndTheLocalNamesTheFile) {
  create(kMembers);
  db::Connection conn;
  EXPECT_TRUE(conn.Open(params("t", "zvpg", "SA")));  // names and logins compare without case
  EXPECT_FALSE(
      conn.Open(params("t", "ZVPG", kDbUser, "secret")));  // the server checks the password
  EXPECT_FALSE(conn.Open(params("nosuch", "ZVPG")));
  EXPECT_FALSE(conn.Open(params("t", "(local)")));  // no file "t": the local names mean the file
}

TEST_F(DbServer, TextComparesByAnIndexedKeyAndLikeKeepsItsRules) {
  db::Connection conn = create(kMembers);
  EXPECT_EQ(column0(conn, "select id from m where nickname='AB' order by id"), "1,2");
  EXPECT_EQ(column0(conn, "select id from m where nickname like 'a%' order by id"), "1,2");
  EXPECT_EQ(column0(conn, "select id from m where nickname like '[^a]%'"), "3");
  EXPECT_EQ(column0(conn, "select nickname from m order by nickname desc, id"), "Cd,Ab  ,ab");
  // The comparison uses the index on the key.
  conn.ExecuteAction(
      "insert into m (nickname, grade) select 'n' || g, 1 from generate_series(1, 5000) as g");
  conn.ExecuteAction("analyze m");
  db::Recordset plan = conn.Execute("explain select id from m where nickname='AB'");
  std::string text;
  for (; !plan.eof(); plan.MoveNext()) text += plan(0).str() + "\n";
  EXPECT_NE(text.find("ix_m_nickname"), std::string::npos) << text;
}

TEST_F(DbServer, ValuesReadBackAsTheDeclaredTypes) {
  db::Connection conn = create(kMembers);
  db::Recordset rs =
      conn.Execute("select id, grade, emoney, vip, addtime, nickname from m where id=1");
  EXPECT_EQ(rs("id").type(), VarType::Long);
  EXPECT_EQ(rs("emoney").type(), VarType::Currency);
  EXPECT_EQ(rs("emoney").currencyScaledValue(), 75000);
  EXPECT_EQ(rs("vip").type(), VarType::Boolean);
  EXPECT_EQ(rs("vip").str(), "True");
  EXPECT_EQ(rs("addtime").type(), VarType::Date);
  EXPECT_EQ(rs("nickname").str(), "Ab  ");
  EXPECT_EQ(conn.Execute("select emoney from m where id=2")(0).currencyScaledValue(), 1);
  // An identity column follows the numbers given to it explicitly.
  db::Recordset add;
  add.Open("select * from m", conn, db::adOpenKeyset, db::adLockOptimistic);
  add.AddNew();
  add["nickname"] = "new";
  add.Update();
  EXPECT_EQ(add("id").str(), "4");
}

TEST_F(DbServer, ClosingEveryConnectionEndsThemAll) {
  db::Connection conn = create(kMembers);
  db::closeAllConnections();
  EXPECT_EQ(raisedBy([&] { conn.Execute("select 1"); }).number, db::dberr::ConnectionNotOpen);
  db::releasePooledConnections();
  db::Connection again;
  ASSERT_TRUE(again.Open(params("t")));
  EXPECT_EQ(again.Execute("select count(*) from m")(0).str(), "3");
}

// A transaction's locks are taken on the server with its statements: a
// write of another row goes on at once; a writer that waits for a locked row
// too long fails there and rolls back, and its pooled connection then serves
// the next transaction; a transaction that ends before any statement takes
// nothing.
// Another connection, on a thread of its own, that runs `statement` in a
// transaction and holds it until the end of its scope, where it commits it
// (`commit`) or rolls it back.
class HeldElsewhere {
 public:
  HeldElsewhere(const std::string& statement, bool commit)
      : thread_([this, statement, commit] {
          db::Connection other;
          if (other.Open(params("t"))) {
            other.BeginTrans();
            other.Execute(statement);
            holding_.set_value();
            release_.get_future().wait();
            if (commit)
              other.CommitTrans();
            else
              other.RollbackTrans();
          } else {
            holding_.set_value();
          }
          db::releasePooledConnections();
        }) {
    holding_.get_future().wait();
  }
  ~HeldElsewhere() {
    release_.set_value();
    thread_.join();
  }

 private:
  std::promise<void> holding_, release_;
  std::thread thread_;
};

TEST_F(DbServer, AWriterThatCannotTakeTheLockFailsAndItsConnectionGoesOn) {
  db::Connection conn = create(kMembers);
  {
    const HeldElsewhere holder("update m set grade=10 where id=1", true);
    conn.Execute("select set_config('lock_timeout', '100', false)");
    conn.BeginTrans();
    conn.CommitTrans();  // nothing ran: no wait for the lock
    conn.transaction([&] { conn.ExecuteAction("update m set grade=20 where id=2"); });
    conn.BeginTrans();
    EXPECT_NE(raisedBy([&] { conn.ExecuteAction("update m set grade=30 where id=1"); }).number, 0);
    conn.RollbackTrans();
  }
  conn.transaction([&] { conn.ExecuteAction("update m set grade=grade+1 where id=1"); });
  EXPECT_EQ(column0(conn, "select grade from m order by id"), "11,20,3");
}

// In a request, a statement that waits past its bound for a lock another
// connection holds (a long maintenance step) leaves the request unavailable,
// as an outage does: it answers 503 and may be tried again; the next request
// starts afresh and writes once the lock is gone.
TEST_F(DbServer, ALockHeldPastTheWaitMakesTheRequestUnavailable) {
  db::Connection conn = create(kMembers);
  conn.Execute("select set_config('lock_timeout', '100', false)");
  {
    const HeldElsewhere holder("update m set grade=10 where id=1", true);
    db::beginRequest();
    EXPECT_NE(raisedBy([&] { conn.ExecuteAction("update m set grade=30 where id=1"); }).number, 0);
    EXPECT_TRUE(db::databaseUnavailable());
    EXPECT_FALSE(db::databaseCannotWrite());
    db::endRequest();
  }
  EXPECT_FALSE(db::databaseUnavailable());
  db::beginRequest();
  db::Connection again;
  ASSERT_TRUE(again.Open(params("t")));
  again.ExecuteAction("update m set grade=grade+1 where id=1");
  EXPECT_FALSE(db::databaseUnavailable());
  db::endRequest();
  EXPECT_EQ(column0(again, "select grade from m where id=1"), "11");
}

// An update through a locked recordset outside a transaction commits in the
// round trip of the update: written for every connection, its locks gone, the
// commit counted. In a transaction it waits for the transaction's end, and a
// failed update leaves nothing written and the connection going on.
TEST_F(DbServer, AnUpdateOfALockedRowCommitsWithItOutsideATransaction) {
  db::Connection conn = create(kMembers);
  // Runs `sql` on another connection that waits at most 100 ms for a lock;
  // gives the error number (0: done).
  auto elsewhere = [](const char* sql) {
    long number = 0;
    std::thread([&] {
      db::Connection other;
      if (!other.Open(params("t"))) return;
      other.Execute("select set_config('lock_timeout', '100', false)");
      number = raisedBy([&] { other.ExecuteAction(sql); }).number;
      db::releasePooledConnections();
    }).join();
    return number;
  };
  auto updateGrade = [&](int id, const Variant& value) {
    db::Recordset rs;
    rs.Open("select * from m where id=" + std::to_string(id), conn, db::adOpenKeyset,
            db::adLockPessimistic);
    rs["grade"] = value;
    rs.Update();
    EXPECT_EQ(rs("grade").str(), value.str());  // the row read back from the update
  };

  const std::uint64_t commits = db::commitCount();
  updateGrade(1, 7);
  EXPECT_EQ(db::commitCount(), commits + 1);
  EXPECT_EQ(elsewhere("update m set grade=grade+1 where id=1"), 0);
  EXPECT_EQ(column0(conn, "select grade from m where id=1"), "8");

  conn.BeginTrans();
  updateGrade(2, 9);
  EXPECT_NE(elsewhere("update m set grade=0 where id=2"), 0);  // still locked
  conn.RollbackTrans();
  EXPECT_EQ(column0(conn, "select grade from m where id=2"), "2");

  db::Recordset rs;
  rs.Open("select * from m where id=3", conn, db::adOpenKeyset, db::adLockPessimistic);
  rs["nickname"] = "x";
  rs["id"] = 1;  // taken: the server refuses the update
  EXPECT_NE(raisedBy([&] { rs.Update(); }).number, 0);
  EXPECT_EQ(elsewhere("update m set grade=4 where id=3"), 0);
  EXPECT_EQ(column0(conn, "select nickname from m where id=3"), "Cd");
  EXPECT_EQ(column0(conn, "select grade from m where id=3"), "4");
}

// What a statement read in a transaction locks until the transaction ends:
// the rows of a select by row key; the rows of a select by another
// condition, and the same question asked again (its text values as the
// collation compares them); the whole table of a count.
// Another transaction's statement waits (here: gives up) or goes on.
TEST_F(DbServer, ATransactionLocksWhatItRead) {
  db::Connection conn = create(kMembers);
  struct Case {
    const char* held;   // read in the holding transaction
    const char* other;  // run in another transaction meanwhile
    bool waits;
  };
  const Case cases[] = {
      {"select grade from m where id=1", "update m set grade=5 where id=1", true},
      {"select grade from m where id=1", "select grade from m where id=1", true},
      {"select grade from m where m.id=1 and grade>0", "update m set grade=5 where id=1", true},
      {"select grade from m where id=1", "update m set grade=5 where id=2", false},
      {"select grade from m where id=1", "insert into m (nickname) values ('x')", false},
      {"select id from m where nickname='ab'", "update m set grade=5 where id=2", true},
      {"select id from m where nickname='ab'", "update m set grade=5 where id=3", false},
      {"select id from m where nickname='zz'", "select id from m where nickname='zz'", true},
      {"select id from m where nickname='zz'", "select id from m where nickname='yy'", false},
      // The same question as the collation compares: case and trailing blanks aside.
      {"select id from m where nickname='zz'", "select id from m where nickname='ZZ  '", true},
      {"select id from m where nickname='zz'", "insert into m (nickname) values ('x')", false},
      {"select count(*) from m where nickname='zz'", "insert into m (nickname) values ('zz')",
       true},
      {"select count(*) from m where nickname='zz'", "update m set grade=5 where id=3", true},
      {"select count(*) from m where nickname='zz'", "select count(*) from m", true},
  };
  for (const Case& c : cases) {
    bool waited = false;
    {
      const HeldElsewhere holder(c.held, false);
      conn.BeginTrans();
      try {
        conn.Execute("select set_config('lock_timeout', '100', true)");
        conn.Execute(c.other);
      } catch (const VbError&) {
        waited = true;
      }
      conn.RollbackTrans();
    }
    EXPECT_EQ(waited, c.waits) << c.held << " / " << c.other;
  }
  // A read outside a transaction never waits.
  conn.BeginTrans();
  conn.Execute("select grade from m where id=1");
  std::thread([&] {
    db::Connection other;
    if (other.Open(params("t"))) {
      EXPECT_EQ(column0(other, "select grade from m where id=1"), "1");
    }
    db::releasePooledConnections();
  }).join();
  conn.RollbackTrans();
}

// Selects asked for ahead are read in one round trip and answered from what
// came back, for this request: a change another connection makes meanwhile
// shows from the next request on, or after this one writes.
TEST_F(DbServer, RowsAskedForAheadServeTheRequest) {
  db::Connection conn = create(kMembers);
  auto changeGradeTo = [](int grade) {
    std::thread([grade] {
      db::Connection other;
      if (other.Open(params("t")))
        other.ExecuteAction("update m set grade=" + std::to_string(grade) + " where id=1");
      db::releasePooledConnections();
    }).join();
  };
  conn.prefetch({"select grade from m where id=1", "select nickname from m where id=2"});
  changeGradeTo(5);
  EXPECT_EQ(column0(conn, "select grade from m where id=1"), "1");
  EXPECT_EQ(column0(conn, "select grade from m where id=1"), "5");  // each kept answer serves once

  // Listed twice, asked once: the kept answer serves two runs.
  conn.prefetch({"select grade from m where id=1", "select nickname from m where id=2",
                 "select grade from m where id=1"});
  changeGradeTo(4);
  EXPECT_EQ(column0(conn, "select grade from m where id=1"), "5");
  EXPECT_EQ(column0(conn, "select grade from m where id=1"), "5");
  EXPECT_EQ(column0(conn, "select grade from m where id=1"), "4");

  // Asked for again before it was read: the rows kept serve both runs.
  conn.prefetch({"select grade from m where id=1"});
  conn.prefetch({"select grade from m where id=1", "select nickname from m where id=2"});
  changeGradeTo(3);
  EXPECT_EQ(column0(conn, "select grade from m where id=1"), "4");
  EXPECT_EQ(column0(conn, "select grade from m where id=1"), "4");
  EXPECT_EQ(column0(conn, "select grade from m where id=1"), "3");

  conn.prefetch({"select grade from m where id=1"});
  changeGradeTo(6);
  db::beginRequest();
  EXPECT_EQ(column0(conn, "select grade from m where id=1"), "6");

  conn.prefetch({"select grade from m where id=1"});
  conn.ExecuteAction("update m set grade=7 where id=3");
  changeGradeTo(8);
  EXPECT_EQ(column0(conn, "select grade from m where id=1"), "8");

  // In a transaction a select takes its locks as it runs: nothing is kept.
  conn.BeginTrans();
  conn.prefetch({"select grade from m where id=1"});
  conn.CommitTrans();
  conn.prefetch({"select grade from m where id=1"});
  conn.BeginTrans();
  EXPECT_EQ(column0(conn, "select grade from m where id=1"), "8");
  conn.CommitTrans();
}

// The installation's own database, made by an earlier version without the
// member columns added since and the record of changes, gets them at its
// first open: the derived columns computed for every row, the indexes, the
// tables and triggers; what was there stays.
// Runs statements on a server database directly, as an earlier version of
// the system would have left it.
void runDirectly(const std::string& database, std::initializer_list<const char*> statements) {
  const std::string port = std::to_string(testPostgres()->port);
  const char* keys[] = {"host", "port", "dbname", "user", "password", nullptr};
  const char* values[] = {
      testPostgres()->host.c_str(), port.c_str(), database.c_str(), kDbUser, kDbPassword, nullptr};
  PGconn* old = PQconnectdbParams(keys, values, 0);
  ASSERT_EQ(PQstatus(old), CONNECTION_OK) << PQerrorMessage(old);
  for (const char* sql : statements) {
    PGresult* r = PQexec(old, sql);
    EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << sql << ": " << PQerrorMessage(old);
    PQclear(r);
  }
  PQfinish(old);
}

TEST_F(DbServer, ADatabaseOfAnEarlierVersionGetsWhatTheSchemaAddedAtItsFirstOpen) {
  seedDemoDatabase(params("zurva"), 5);
  db::releasePooledConnections();
  runDirectly(
      folder_.serverDatabase("zurva"),
      {"UPDATE zurva_user SET nickname = 'kept' WHERE userid = 2",
       "ALTER TABLE zurva_user DROP COLUMN cookiever CASCADE, DROP COLUMN remembertoken "
       "CASCADE, DROP COLUMN "
       "ud_birthyear CASCADE, DROP COLUMN ud_province CASCADE, DROP COLUMN ud_city CASCADE, "
       "DROP COLUMN cardend CASCADE",
       "DROP TABLE zurva_member_changes CASCADE"});

  db::Connection conn;
  ASSERT_TRUE(conn.Open(params("zurva")));
  EXPECT_EQ(
      conn.Execute("select count(*) from zurva_user where cookiever=0 and remembertoken is null "
                   "and cardend is null")(0)
          .str(),
      "5");
  EXPECT_EQ(
      conn.Execute(
              "select count(*) from zurva_user where ud_birthyear=cast(left(userdata,4) as int) "
              "and ud_city<>''")(0)
          .str(),
      "5");
  EXPECT_EQ(conn.Execute("select nickname from zurva_user where userid=2")(0).str(), "kept");
  EXPECT_EQ(conn.Execute("select count(*) from pg_indexes where indexname in ('ix_zurva_user_age', "
                         "'ix_zurva_user_quick', 'ix_zurva_user_province', 'ix_zurva_user_city', "
                         "'ix_zurva_user_cardend')")(0)
                .str(),
            "5");
  // The record of changes is back and follows the members again.
  conn.ExecuteAction("update zurva_user set nickname='x' where userid=3");
  EXPECT_EQ(conn.Execute("select count(*) from zurva_member_changes where userid=3")(0).str(), "1");
}

// A member's ledger and gifts indexed by member alone, and none of the
// indexes of the showcase, of gifts by sender, of identity numbers and of
// party times, as earlier versions made them: the current indexes replace them.
TEST_F(DbServer, ADatabaseOfAnEarlierVersionGetsTheIndexesAddedSince) {
  seedDemoDatabase(params("zurva"), 5);
  db::releasePooledConnections();
  runDirectly(folder_.serverDatabase("zurva"),
              {"DROP INDEX ix_emoneymx_user_id", "DROP INDEX ix_presentmx_user_id",
               "DROP INDEX ix_zurva_user_showcase", "DROP INDEX ix_presentmx_sender_id",
               "DROP INDEX ix_zurva_user_idno", "DROP INDEX ix_party_time",
               "CREATE INDEX ix_emoneymx_user ON emoneymx (userid)",
               "CREATE INDEX ix_presentmx_user ON presentmx (userid)"});
  db::Connection conn;
  ASSERT_TRUE(conn.Open(params("zurva")));
  std::string indexes;
  for (db::Recordset rs =
           conn.Execute("select indexname from pg_indexes where indexname in ('ix_emoneymx_user', "
                        "'ix_presentmx_user', 'ix_emoneymx_user_id', 'ix_presentmx_user_id', "
                        "'ix_zurva_user_showcase', 'ix_presentmx_sender_id', 'ix_zurva_user_idno', "
                        "'ix_party_time') order by indexname");
       !rs.eof(); rs.MoveNext())
    indexes += rs(0).str() + " ";
  EXPECT_EQ(indexes,
            "ix_emoneymx_user_id ix_party_time ix_presentmx_sender_id ix_presentmx_user_id "
            "ix_zurva_user_idno ix_zurva_user_showcase ");
}

// A database of the version before the polls' votes were stored gets their
// tables, each keyed so that it takes a member's vote in a poll once.
TEST_F(DbServer, ADatabaseOfAnEarlierVersionGetsThePollsVotes) {
  seedDemoDatabase(params("zurva"), 5);
  db::releasePooledConnections();
  runDirectly(folder_.serverDatabase("zurva"),
              {"DROP TABLE zurva_vote_counts", "DROP TABLE zurva_vote_voters"});
  db::Connection conn;
  ASSERT_TRUE(conn.Open(params("zurva")));
  for (const char* row : {"insert into zurva_vote_voters(voteid,userid) values(1,3)",
                          "insert into zurva_vote_counts(voteid,choice,votes) values(1,2,1)"}) {
    conn.ExecuteAction(row);
    EXPECT_THROW(conn.ExecuteAction(row), VbError) << row;
  }
}

// A database of the version before the members' favourites and winks were
// kept gets their tables, each keyed so that it takes a favourite once and a
// wink of a pair once a day.
TEST_F(DbServer, ADatabaseOfAnEarlierVersionGetsTheFavouritesAndWinks) {
  seedDemoDatabase(params("zurva"), 5);
  db::releasePooledConnections();
  runDirectly(folder_.serverDatabase("zurva"),
              {"DROP TABLE zurva_favourites", "DROP TABLE zurva_winks"});
  db::Connection conn;
  ASSERT_TRUE(conn.Open(params("zurva")));
  for (const char* row :
       {"insert into zurva_favourites(userid,favouriteid) values(1,3)",
        "insert into zurva_winks(senduserid,userid,winkday) values(1,3,20261212)"}) {
    conn.ExecuteAction(row);
    EXPECT_THROW(conn.ExecuteAction(row), VbError) << row;
  }
  conn.ExecuteAction("insert into zurva_winks(senduserid,userid,winkday) values(1,3,20261213)");
  EXPECT_EQ(conn.Execute("select count(*) from zurva_winks")(0).str(), "2");
}

// A database of the version before the administrator's login was kept
// gets its table, with the one row the login reads and the logout raises.
TEST_F(DbServer, ADatabaseOfAnEarlierVersionGetsTheAdministratorsLogin) {
  seedDemoDatabase(params("zurva"), 5);
  db::releasePooledConnections();
  runDirectly(folder_.serverDatabase("zurva"), {"DROP TABLE zurva_admin_login"});
  db::Connection conn;
  ASSERT_TRUE(conn.Open(params("zurva")));
  EXPECT_EQ(conn.Execute("select count(*) from zurva_admin_login")(0).str(), "1");
  EXPECT_EQ(conn.Execute("select cookiever from zurva_admin_login where id=1")(0).str(), "0");
}

TEST_F(DbServer, ADatabaseWhoseFunctionsAreOfAnEarlierVersionGetsTheseAtItsFirstOpen) {
  seedDemoDatabase(params("zurva"), 5);
  db::releasePooledConnections();
  // Every table, column and index is there; only a function's body and the
  // mark of the functions' version are an earlier version's.
  runDirectly(folder_.serverDatabase("zurva"),
              {"CREATE OR REPLACE FUNCTION zv_len(text) RETURNS integer LANGUAGE sql IMMUTABLE "
               "STRICT PARALLEL SAFE AS $$ SELECT -1 $$",
               "COMMENT ON FUNCTION zv_int(text) IS 'zurva functions 00000000'"});
  db::Connection conn;
  ASSERT_TRUE(conn.Open(params("zurva")));
  EXPECT_EQ(conn.Execute("select len('ab  ') as n")(0).str(), "2");
}

// Maintenance (autovacuum's analyse, vacuumdb, a restore) runs with an empty
// search path: the functions that the indexes and derived columns use, and
// the triggers a restore's rows fire, find one another and their tables all
// the same.
TEST_F(DbServer, AnalyseAndTriggersWorkUnderAnEmptySearchPath) {
  seedDemoDatabase(params("zurva"), 5);
  db::releasePooledConnections();
  runDirectly(folder_.serverDatabase("zurva"),
              {"SET search_path = ''", "ANALYZE",
               "UPDATE public.zurva_user SET nickname = 'analysed' WHERE userid = 2",
               "UPDATE public.zurva_user SET userdata = userdata || '' WHERE userid = 3"});
  db::Connection conn;
  ASSERT_TRUE(conn.Open(params("zurva")));
  EXPECT_EQ(conn.Execute("select count(*) from zurva_member_changes where userid=2")(0).str(), "1");
}

// Ends every connection to database `name` of this test's folder on the
// server from outside the layer (as a restart or an administrator would) and
// waits until they are gone.
void endServerConnections(const ScopedDataFolder& folder, const std::string& name) {
  const std::string port = std::to_string(testPostgres()->port);
  const char* keys[] = {"host", "port", "dbname", "user", "password", nullptr};
  const char* values[] = {
      testPostgres()->host.c_str(), port.c_str(), "postgres", kDbUser, kDbPassword, nullptr};
  PGconn* admin = PQconnectdbParams(keys, values, 0);
  ASSERT_EQ(PQstatus(admin), CONNECTION_OK) << PQerrorMessage(admin);
  const std::string which =
      "from pg_stat_activity where datname = '" + folder.serverDatabase(name) + "'";
  PQclear(PQexec(admin, ("select pg_terminate_backend(pid) " + which).c_str()));
  for (int i = 0; i < 500; ++i) {
    PGresult* r = PQexec(admin, ("select count(*) " + which).c_str());
    const bool gone = std::string(PQgetvalue(r, 0, 0)) == "0";
    PQclear(r);
    if (gone) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  PQfinish(admin);
}

// A connection the server ended is replaced: when it was idle in the pool,
// by the look at it when it is taken; when it ended after it was taken, by
// the same look before a statement that begins a transaction (or runs on its
// own) is sent, also after earlier answers (a restart just after a commit
// does not fail the rest of the request), or by sending the statement once
// more on a fresh connection as long as the connection answered nothing
// since it was taken. A transaction that had sent a statement fails (its
// first part is gone with the connection), and the request finds the
// database unavailable.
TEST_F(DbServer, AConnectionTheServerEndedIsReplacedOnlyBeforeAnythingWasSent) {
  create(kMembers);
  db::releasePooledConnections();
  struct Case {
    const char* what;
    bool answeredFirst;      // a statement answered on the connection before it ended
    bool transaction;        // the write runs in a transaction
    bool sentInTransaction;  // the transaction had sent a statement before it ended
    bool taken;              // the connection was taken before it ended (else: idle in the pool)
    bool written;            // the write goes through
  };
  const Case cases[] = {
      {"idle in the pool", false, false, false, false, true},
      {"taken, nothing sent", false, false, false, true, true},
      {"taken, transaction begun", false, true, false, true, true},
      {"after an answer", true, false, false, true, true},
      {"transaction sent a statement", false, true, true, true, false},
  };
  int row = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    db::beginRequest();
    const std::string insert =
        "insert into m (id, nickname) values (" + std::to_string(++row) + ", 'x')";
    {
      db::Connection conn;
      if (!c.taken) {
        // Used and given back: idle in the pool when the server ends it.
        ASSERT_TRUE(conn.Open(params("t")));
        conn.Execute("select 1");
        conn.Close();
        db::endRequest();
        db::beginRequest();
        endServerConnections(folder_, "t");
      }
      ASSERT_TRUE(conn.Open(params("t")));
      if (c.answeredFirst) conn.Execute("select 1");
      if (c.transaction) conn.BeginTrans();
      if (c.sentInTransaction) conn.Execute("select count(*) from m");
      if (c.taken) endServerConnections(folder_, "t");
      const Raised raised = raisedBy([&] {
        conn.ExecuteAction(insert);
        if (c.transaction) conn.CommitTrans();
      });
      EXPECT_EQ(raised.number == 0, c.written) << raised.description;
      EXPECT_EQ(db::databaseUnavailable(), !c.written);
      if (c.transaction && raised.number != 0) conn.RollbackTrans();
    }
    db::endRequest();
    EXPECT_FALSE(db::databaseUnavailable());
    db::Connection check;
    ASSERT_TRUE(check.Open(params("t")));
    EXPECT_EQ(column0(check, "select count(*) from m where id=" + std::to_string(row)),
              c.written ? "1" : "0");
  }
}

// A thread's connection goes back to the pool when its last Connection is
// gone, or within a request at its end: another thread that waits for the
// pool's only connection gets it then, and one that waits past the wait
// finds the database unavailable.
TEST_F(DbServer, ConnectionsGoBackToThePoolAtTheEndOfTheirUse) {
  db::Config config = db::config();
  config.serverLimits.poolSize = 1;
  config.serverLimits.poolWait = std::chrono::milliseconds(300);
  db::configure(config);
  create(kMembers).Close();
  db::releasePooledConnections();
  auto openElsewhere = [] {
    return std::async(std::launch::async, [] {
      db::beginRequest();
      db::Connection conn;
      const bool opened = conn.Open(params("t")) && column0(conn, "select count(*) from m") == "3";
      const bool unavailable = db::databaseUnavailable();
      conn.Close();
      db::endRequest();
      return opened && !unavailable;
    });
  };
  {
    db::Connection conn;
    ASSERT_TRUE(conn.Open(params("t")));
    EXPECT_FALSE(openElsewhere().get());  // in use here
  }
  EXPECT_TRUE(openElsewhere().get());  // given back with the Connection
  db::beginRequest();
  {
    db::Connection conn;
    ASSERT_TRUE(conn.Open(params("t")));
  }
  EXPECT_FALSE(openElsewhere().get());  // held by this request
  db::endRequest();
  EXPECT_TRUE(openElsewhere().get());
}

// A statement that runs past the bound is ended by the server: it raises,
// the request finds the database unavailable (it answers 503), and nothing
// more of that request reaches the server, neither a write on its own nor a
// transaction's: a write after the timeout would commit what the answer says
// failed. The connection goes on serving the next request.
TEST_F(DbServer, AStatementPastItsBoundIsEndedAndTheRequestWritesNothingMore) {
  db::Config config = db::config();
  config.serverLimits.statementTimeout = std::chrono::milliseconds(200);
  db::configure(config);
  db::Connection conn = create(kMembers);
  const std::string insert = "insert into m (id, nickname) values (7, 'x')";
  struct Case {
    const char* what;
    std::function<void()> write;
  };
  const Case cases[] = {
      {"a write on its own", [&] { conn.ExecuteAction(insert); }},
      {"a transaction", [&] { conn.transaction([&] { conn.ExecuteAction(insert); }); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    db::beginRequest();
    EXPECT_NE(raisedBy([&] { conn.Execute("select pg_sleep(5)"); }).number, 0);
    EXPECT_TRUE(db::databaseUnavailable());
    EXPECT_NE(raisedBy(c.write).number, 0);
    db::endRequest();
    EXPECT_EQ(column0(conn, "select count(*) from m"), "3");
  }
}

}  // namespace
}  // namespace zurvafun::testing
