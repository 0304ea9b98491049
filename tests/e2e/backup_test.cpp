// The embedded database's backup while the site serves (scripts/backup.sh)
// and its restore (scripts/restore.sh): a backup taken while the
// administrator moves members' E币 restores to a database whose integrity
// check says "ok" and where every balance is its ledger's sum, holding at
// least every move made before it began.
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
#include "tests/e2e/server_fixture.h"

namespace zurvafun {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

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

  static constexpr const char* kMembersOffTheirLedger =
      "select count(*) from zurva_user u where emoney <> -(select coalesce(sum(b_count),0) "
      "from emoneymx m where m.userID=u.userid)";
  static std::string database() { return server_->dataFolder() + "/zurva.db"; }
};

TEST_F(FileBackupE2E, ABackupTakenWhileWritesRunRestoresWhole) {
  constexpr int kMembers = 4;
  for (int i = 1; i <= kMembers; ++i) {
    const std::string account = "saver" + std::to_string(i) + "@example.com";
    ASSERT_FALSE(cookiePair(rawPost("/reg.asp", gbkForm(e2e::registrationForm(
                                                    account, "存钱" + std::to_string(i), "save1234",
                                                    i % 2 ? "576" : "577")))
                                .setCookie("kalimo"))
                     .empty());
  }
  const std::string admin =
      cookiePair(rawPost("/admin/login.asp",
                         std::string("admin_name=admin&admin_password=") + e2e::kOwnersPassword)
                     .setCookie("zurva_admin"));
  ASSERT_FALSE(admin.empty());

  // Writers credit and debit the members without a pause, each move its
  // balance change and its ledger row in one transaction.
  std::atomic<bool> stop{false};
  std::atomic<int> moves{0}, failures{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w) {
    writers.emplace_back([&, w] {
      for (int n = 0; !stop; ++n) {
        const int member = 1 + (w + n) % kMembers;
        const std::string fields =
            "userid=" + std::to_string(member) +
            (n % 3 == 2 ? "&amount=3&action=debit" : "&amount=5.5&action=credit");
        const RawResponse r = rawPost("/admin/emoney.asp", fields, "Cookie: " + admin + "\r\n");
        if (r.status == 200 && utf8(r).find("余额") != std::string::npos)
          ++moves;
        else
          ++failures;
      }
    });
  }
  const auto waitFor = [&](int count) {
    for (int i = 0; i < 600 && moves < count; ++i) std::this_thread::sleep_for(50ms);
  };
  waitFor(20);
  const int beforeBackup = moves;
  const std::string backup = server_->dir() + "/backups/zurva-1.db";
  std::string printed;
  const int backedUp = script("backup.sh", "'" + database() + "' '" + backup + "'", &printed);
  const int afterBackup = moves;
  waitFor(afterBackup + 20);
  stop = true;
  for (std::thread& t : writers) t.join();
  ASSERT_EQ(backedUp, 0) << printed;
  EXPECT_NE(printed.find("(integrity check: ok)"), std::string::npos) << printed;
  EXPECT_EQ(failures, 0);
  EXPECT_GT(moves, afterBackup);  // the writers ran on after the backup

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

}  // namespace
}  // namespace zurvafun
