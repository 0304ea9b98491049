// Backups while the site serves, and their restore: of the embedded file
// (scripts/backup.sh, scripts/restore.sh) and of the database on the server
// (pg_dump, scripts/pg-restore.sh). A backup taken while the administrator
// moves members' E币 restores to a database whose integrity holds and where
// every balance is its ledger's sum, holding at least every move made before
// it began.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "db/db.h"
#include "runtime/gbk.h"
#include "tests/e2e/server_fixture.h"
#include "tests/support_db.h"

namespace zurvafun {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A form posted to the server on `port` from a page of the site, with
// `cookie`; the raw answer.
std::string post(int port, const std::string& target, const std::string& body,
                 const std::string& cookie = "") {
  return e2e::exchangeWith(
      port, "POST " + target +
                " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nOrigin: http://127.0.0.1\r\n"
                "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\n" +
                (cookie.empty() ? "" : "Cookie: " + cookie + "\r\n") + "\r\n" + body);
}

// "name=value" of the cookie `name` an answer sets ("" when none).
std::string cookieOf(const std::string& reply, const std::string& name) {
  const std::size_t at = reply.find("Set-Cookie: " + name + "=");
  if (at == std::string::npos) return "";
  const std::size_t from = at + 12;
  return reply.substr(from, reply.find_first_of(";\r", from) - from);
}

constexpr int kMembers = 4;

// Registers members 1 to kMembers and logs the administrator in: his cookie
// ("" when something failed).
std::string registerSaversAndTheAdministrator(int port) {
  for (int i = 1; i <= kMembers; ++i) {
    const std::string account = "saver" + std::to_string(i) + "@example.com";
    const auto form = e2e::registrationForm(account, "存钱" + std::to_string(i), "save1234",
                                            i % 2 ? "576" : "577");
    std::string body;
    for (const auto& [name, value] : form)
      body += (body.empty() ? "" : "&") + name + "=" + gbk::urlEncode(value);
    if (cookieOf(post(port, "/reg.asp", body), "kalimo").empty()) return "";
  }
  return cookieOf(post(port, "/admin/login.asp",
                       std::string("admin_name=admin&admin_password=") + e2e::kOwnersPassword),
                  "zurva_admin");
}

// Writers that credit and debit the members without a pause, through the
// administrator's page (each move its balance change and its ledger row in
// one transaction), until stopped.
class Writers {
 public:
  Writers(int port, const std::string& admin) {
    for (int w = 0; w < 4; ++w) {
      threads_.emplace_back([this, port, admin, w] {
        const std::string moved = gbk::fromUtf8("余额");
        for (int n = 0; !stop_; ++n) {
          const int member = 1 + (w + n) % kMembers;
          const std::string fields =
              "userid=" + std::to_string(member) +
              (n % 3 == 2 ? "&amount=3&action=debit" : "&amount=5.5&action=credit");
          const std::string reply = post(port, "/admin/emoney.asp", fields, admin);
          if (reply.rfind("HTTP/1.1 200", 0) == 0 && reply.find(moved) != std::string::npos)
            ++moves_;
          else
            ++failures_;
        }
      });
    }
  }
  ~Writers() { stop(); }

  int moves() const { return moves_; }
  int failures() const { return failures_; }
  // Waits (a minute at most) until `count` moves are done.
  void waitFor(int count) const {
    for (int i = 0; i < 1200 && moves_ < count; ++i) std::this_thread::sleep_for(50ms);
  }
  void stop() {
    stop_ = true;
    for (std::thread& t : threads_)
      if (t.joinable()) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> moves_{0}, failures_{0};
  std::vector<std::thread> threads_;
};

// Members whose balance differs from what their ledger rows took and gave
// (a credit is negative).
constexpr const char* kMembersOffTheirLedger =
    "select count(*) from zurva_user u where emoney <> -(select coalesce(sum(b_count),0) "
    "from emoneymx m where m.userID=u.userid)";

class FileBackupE2E : public e2e::ServerSuite<FileBackupE2E> {
 public:
  static std::string settings() { return e2e::emptySiteSettings(); }
  static constexpr const char* kReadyPath = "/login.asp";

 protected:
  // Runs one of the scripts with the build's SQLite extension; its exit
  // status, and what it printed in `output`.
  static int script(const std::string& name, const std::string& arguments,
                    std::string* output = nullptr) {
    const std::string log = server_->dir() + "/script.log";
    const std::string command = "ZURVA_SQLITE_EXTENSION='" ZURVA_SQLITE_EXTENSION_FILE
                                "' '" ZURVA_SOURCE_DIR "/scripts/" +
                                name + "' " + arguments + " >'" + log + "' 2>&1";
    const int status = std::system(command.c_str());
    if (output) {
      std::ifstream in(log);
      output->assign(std::istreambuf_iterator<char>(in), {});
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The first field of `sql` on the database file `file`, opened with the
  // dialect's collation and functions.
  static std::string valueIn(const std::string& file, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string value;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      db::registerDialect(db);
      sqlite3_stmt* stmt = nullptr;
      if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
          sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0))
        value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return value;
  }

  static std::string database() { return server_->dataFolder() + "/zurva.db"; }
};

TEST_F(FileBackupE2E, ABackupTakenWhileWritesRunRestoresWhole) {
  const std::string admin = registerSaversAndTheAdministrator(server_->port());
  ASSERT_FALSE(admin.empty());
  Writers writers(server_->port(), admin);
  writers.waitFor(20);
  const int beforeBackup = writers.moves();
  const std::string backup = server_->dir() + "/backups/zurva-1.db";
  std::string printed;
  const int backedUp = script("backup.sh", "'" + database() + "' '" + backup + "'", &printed);
  const int afterBackup = writers.moves();
  writers.waitFor(afterBackup + 20);
  writers.stop();
  ASSERT_EQ(backedUp, 0) << printed;
  EXPECT_NE(printed.find("(integrity check: ok)"), std::string::npos) << printed;
  EXPECT_EQ(writers.failures(), 0);
  EXPECT_GT(writers.moves(), afterBackup);  // the writers ran on after the backup

  // Restored over a database file with a write-ahead log of its own, which
  // goes aside with it.
  const fs::path restored = fs::path(server_->dir()) / "restored";
  fs::create_directories(restored);
  std::ofstream(restored / "zurva.db") << "an older database";
  std::ofstream(restored / "zurva.db-wal") << "its log";
  ASSERT_EQ(
      script("restore.sh", "'" + backup + "' '" + (restored / "zurva.db").string() + "'", &printed),
      0)
      << printed;
  int aside = 0;
  for (const fs::directory_entry& e : fs::directory_iterator(restored))
    aside += e.path().filename().string().starts_with("zurva.db.before-restore-");
  EXPECT_EQ(aside, 2);
  EXPECT_FALSE(fs::exists(restored / "zurva.db-wal"));

  const std::string file = (restored / "zurva.db").string();
  EXPECT_EQ(valueIn(file, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(valueIn(file, "select count(*) from zurva_user"), std::to_string(kMembers));
  EXPECT_EQ(valueIn(file, kMembersOffTheirLedger), "0");
  // Every move committed before the backup began is in it (and each
  // member's registration row), none beyond those made by its end.
  const int rows = std::stoi(valueIn(file, "select count(*) from emoneymx"));
  EXPECT_GE(rows, kMembers + beforeBackup);
  EXPECT_LE(rows, kMembers + afterBackup + 4);  // moves still being counted
  // The live database holds as well.
  EXPECT_EQ(query(kMembersOffTheirLedger), "0");
}

// The database file, its -wal and -shm files, the cookie secret and a
// backup are readable by the server's user alone (they hold password
// digests, mobile and ID numbers), whatever the umask the server was started
// with (the suite's is the test's, typically 022).
TEST_F(FileBackupE2E, TheFilesOfTheDataAreTheServersUsersAlone) {
  const std::string backup = server_->dir() + "/backups/modes.db";
  ASSERT_EQ(script("backup.sh", "'" + database() + "' '" + backup + "'"), 0);
  for (const std::string& file :
       {database(), database() + "-wal", database() + "-shm",
        server_->dataFolder() + "/cookie.secret", backup, server_->dir() + "/backups"}) {
    SCOPED_TRACE(file);
    ASSERT_TRUE(fs::exists(file));
    const fs::perms others = fs::perms::group_all | fs::perms::others_all;
    EXPECT_EQ(fs::status(file).permissions() & others, fs::perms::none);
    EXPECT_NE(fs::status(file).permissions() & fs::perms::owner_read, fs::perms::none);
  }
}

TEST_F(FileBackupE2E, TheScriptsRefuseWhatWouldLoseData) {
  const std::string backup = server_->dir() + "/kept.db";
  ASSERT_EQ(script("backup.sh", "'" + database() + "' '" + backup + "'"), 0);
  const fs::path broken = fs::path(server_->dir()) / "broken.db";
  std::ofstream(broken) << "not a database";
  const struct {
    const char* why;
    const char* name;
    std::string arguments;
    const char* says;
  } refusals[] = {
      {"an existing backup", "backup.sh", "'" + database() + "' '" + backup + "'",
       "exists already"},
      {"no database", "backup.sh", "'" + server_->dir() + "/none.db' '" + server_->dir() + "/b.db'",
       "no database file"},
      {"a backup that is no database", "restore.sh",
       "'" + broken.string() + "' '" + server_->dir() + "/target.db'", ""},
      {"no backup", "restore.sh", "'" + server_->dir() + "/none.db' '" + server_->dir() + "/t.db'",
       "no backup"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.why);
    std::string printed;
    EXPECT_NE(script(r.name, r.arguments, &printed), 0);
    EXPECT_NE(printed.find(r.says), std::string::npos) << printed;
  }
  EXPECT_EQ(valueIn(backup, "PRAGMA integrity_check"), "ok");  // untouched
  EXPECT_FALSE(fs::exists(server_->dir() + "/target.db"));
  EXPECT_FALSE(fs::exists(server_->dir() + "/b.db"));
}

// The same on the database server: pg_dump while the writes run, restored
// by scripts/pg-restore.sh into a new database made as the site's own.
class DumpBackupE2E : public e2e::ServerSuite<DumpBackupE2E> {
 public:
  static std::string settings() { return e2e::emptySiteSettings(); }
  static constexpr const char* kReadyPath = "/login.asp";

 protected:
  // The first field of `sql` on database `name` of the test server.
  static std::string valueOn(const std::string& name, const std::string& sql) {
    std::string value;
    if (PGconn* conn = e2e::ServerProcess::connectTo(name)) {
      PGresult* r = PQexec(conn, sql.c_str());
      if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0) value = PQgetvalue(r, 0, 0);
      PQclear(r);
      PQfinish(conn);
    }
    return value;
  }
  static bool runOn(const std::string& name, const std::string& sql) {
    bool ok = false;
    if (PGconn* conn = e2e::ServerProcess::connectTo(name)) {
      PGresult* r = PQexec(conn, sql.c_str());
      ok = PQresultStatus(r) == PGRES_COMMAND_OK;
      PQclear(r);
      PQfinish(conn);
    }
    return ok;
  }
};

TEST_F(DumpBackupE2E, ADumpTakenWhileWritesRunRestoresWhole) {
  const db::ServerConfig* pg = testing::testPostgres();
  if (!pg) GTEST_SKIP() << "a dump of the database server";
  const std::string admin = registerSaversAndTheAdministrator(server_->port());
  ASSERT_FALSE(admin.empty());
  const std::string login =
                        std::string("PGPASSWORD='") + e2e::ServerProcess::kServerPassword + "' ",
                    where = " -h '" + pg->host + "' -p " + std::to_string(pg->port) + " -U " +
                            e2e::ServerProcess::kServerUser;
  const std::string dump = server_->dir() + "/zurva.dump";
  const std::string restored = server_->serverDatabase() + "_restored";

  Writers writers(server_->port(), admin);
  writers.waitFor(20);
  const int beforeDump = writers.moves();
  const int dumped = std::system(
      (login + "pg_dump -Fc -f '" + dump + "'" + where + " " + server_->serverDatabase() + " 2>&1")
          .c_str());
  const int afterDump = writers.moves();
  writers.waitFor(afterDump + 20);
  writers.stop();
  ASSERT_EQ(dumped, 0);
  EXPECT_EQ(writers.failures(), 0);

  ASSERT_TRUE(runOn("postgres", "CREATE DATABASE \"" + restored +
                                    "\" ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C' "
                                    "TEMPLATE template0"));
  const int restoredStatus = std::system((login + "'" ZURVA_SOURCE_DIR "/scripts/pg-restore.sh' '" +
                                          dump + "'" + where + " -d " + restored + " 2>&1")
                                             .c_str());
  EXPECT_EQ(restoredStatus, 0);
  EXPECT_EQ(valueOn(restored, "select count(*) from zurva_user"), std::to_string(kMembers));
  EXPECT_EQ(valueOn(restored, kMembersOffTheirLedger), "0");
  const std::string rows = valueOn(restored, "select count(*) from emoneymx");
  EXPECT_GE(std::stoi("0" + rows), kMembers + beforeDump);
  EXPECT_LE(std::stoi("0" + rows), kMembers + afterDump + 4);  // moves still being counted
  // The member table's derived columns were computed again on the way in.
  EXPECT_EQ(valueOn(restored, "select count(*) from zurva_user where ud_birthyear=1990"),
            std::to_string(kMembers));
  EXPECT_TRUE(runOn("postgres", "DROP DATABASE \"" + restored + "\" WITH (FORCE)"));
}

}  // namespace
}  // namespace zurvafun
