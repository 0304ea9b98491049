/*
 * Tests for the demo-database seeder, the schema updater, the seed cache and the site's base rows,
 * all checked against the written SQLite file itself. The query helper opens the file read-only on
 * its own connection, registers the dialect and returns every row as text keyed by column name;
 * count reads one value from that. SeedTest fixes the clock before each test, so the dates a seed
 * writes stay the same from run to run, and gives each test process its own temporary folder,
 * which it removes afterwards. The upgrade tests first open a read-write connection to strip
 * triggers, tables, indexes or columns, and close it before the updater and the helpers open the
 * file again. SiteDataTest uses the shared test database fixture instead of a seeded file.
 */
#include "site/seed.h"
#include "site/seed_cache.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/db.h"
#include "model/member_record.h"
#include "model/regions.h"
#include "runtime/dates.h"
#include "runtime/text.h"
#include "tests/support_db.h"

namespace zurvafun::seed {
namespace {

namespace fs = std::filesystem;
using Row = std::map<std::string, std::optional<std::string>>;

// Rows of a query on the raw file, every value as text (Null as nullopt).
std::vector<Row> query(const fs::path& file, const std::string& sql) {
  sqlite3* conn = nullptr;
  // The handle must be closed even when opening fails, because SQLite can hand back a handle on
  // error; closing a null handle does nothing.
  if (sqlite3_open_v2(file.c_str(), &conn, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(conn);
    throw std::runtime_error("cannot open " + file.string());
  }
  // Registered before preparing, since statements that compare text columns need the collation
  // that the dialect provides.
  db::registerDialect(conn);  // the collation ZV of the text columns
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(conn, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    std::string message = sqlite3_errmsg(conn);
    sqlite3_close(conn);
    throw std::runtime_error(message);
  }
  std::vector<Row> rows;
  // Reading stops at the first step that does not return a row, which is SQLITE_DONE for a
  // finished query.
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    Row row;
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
      std::optional<std::string> value;
      if (sqlite3_column_type(stmt, i) != SQLITE_NULL) {
        value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
      }
      // Rows are keyed by column name, so two result columns with the same name leave only the
      // last one, and the map walks columns in name order rather than in select order.
      row[sqlite3_column_name(stmt, i)] = value;
    }
    rows.push_back(std::move(row));
  }
  sqlite3_finalize(stmt);
  sqlite3_close(conn);
  return rows;
}

// Takes the first entry of the first row's map, so the result only makes sense for a single-column
// query; with "SELECT count(*)" it is the count, and with any other one-value query it is that
// value.
long count(const fs::path& file, const std::string& sql) { return std::stol(*query(file, sql)[0].begin()->second); }

class SeedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setClock([] { return toSerial({2026, 3, 1, 12, 0, 0}); });
    // The process id keeps test processes that run at the same time apart from each other's files.
    dir_ = fs::temp_directory_path() / ("zurva_seed_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // Undoes the fixed clock from SetUp so it does not carry over into later tests.
    setClock({});
    fs::remove_all(dir_);
  }
  // The default seed 7 makes every test that does not name a seed get the same rows.
  fs::path seeded(const std::string& name, int members, unsigned seed = 7) {
    fs::path file = dir_ / name;
    createDemoDatabase(file.string(), members, seed);
    return file;
  }
  fs::path dir_;
};

TEST_F(SeedTest, MembersFollowTheMemberRecord) {
  fs::path file = seeded("members.conn", 200);
  std::vector<Row> members = query(file, "SELECT * FROM zurva_user ORDER BY userid");
  ASSERT_EQ(members.size(), 200u);

  std::set<std::string> accounts, nicknames;
  std::set<std::pair<std::string_view, std::string_view>> pairs;
  // Every residence and household must be a province-city pair from the region table.
  for (const regions::City& c : regions::kCities) pairs.insert({c.province, c.city});
  std::map<std::string, int> grades;
  int withPhotos = 0, awaiting = 0;
  for (const Row& m : members) {
    SCOPED_TRACE(*m.at("userid"));
    const std::string userdata = *m.at("userdata");
    EXPECT_EQ(member::userDataProblem(userdata), "") << userdata;
    member::UserData d = member::readUserData(userdata);
    EXPECT_TRUE(pairs.count({d.residence.province, d.residence.city})) << userdata;
    EXPECT_TRUE(pairs.count({d.household.province, d.household.city})) << userdata;
    // The marital field read back must match the single character Mid takes at position 8 of the
    // raw text.
    EXPECT_EQ(Mid(userdata, 8, 1), d.marital);

    int sex = std::stoi(*m.at("sex"));
    EXPECT_TRUE(member::isSexCode(sex));
    // The stored password must be exactly 16 lowercase hex digits.
    EXPECT_EQ(m.at("password")->find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(m.at("password")->size(), 16u);
    // insert returns false in .second for a value already seen, so this checks that account names
    // and nicknames are unique.
    EXPECT_TRUE(accounts.insert(*m.at("zurvauser")).second);
    EXPECT_TRUE(nicknames.insert(*m.at("nickname")).second);
    EXPECT_LE(Len(*m.at("nickname")), 12);

    std::string visibility = member::readName(*m.at("name")).flag;
    EXPECT_TRUE(visibility >= "1" && visibility <= "4") << *m.at("name");
    std::string type = member::readIdNo(*m.at("idno")).flag;
    EXPECT_TRUE(type == "1" || type == "3") << *m.at("idno");
    member::Pay pay = member::readPay(*m.at("pay"));
    // A plain string comparison is a numeric check here only because the length is held at 3:
    // "230" lies between "222" and "237", while "23" would pass the comparison and is rejected by
    // the size test.
    EXPECT_TRUE(pay.income >= "222" && pay.income <= "237" && pay.income.size() == 3);
    if (m.at("mobile")) {
      EXPECT_NE(member::readMobile(*m.at("mobile")).flag, "");
    }
    EXPECT_EQ(Split(*m.at("userbz"), "#").size(), 18u);
    // Item kSex of the remark fields must hold the opposite of the member's own sex code.
    EXPECT_EQ(member::readUserBz(*m.at("userbz")).items[member::kSex],
              std::to_string(member::oppositeSex(sex)));

    // trust = ok + an approved album picture + approved proof scans
    int trust = std::stoi(*m.at("ok"));
    if (m.at("photo")) {
      ++withPhotos;
      for (const std::string& e : member::readPhotoList(*m.at("photo"))) {
        // Every album entry has a name that starts with "photo" and ends in ".jpg1" or ".jpg0";
        // entries that are not yet approved are counted so that the seed is shown to include some.
        EXPECT_TRUE(e.starts_with("photo") && (e.ends_with(".jpg1") || e.ends_with(".jpg0"))) << e;
        if (!member::isApproved(e)) ++awaiting;
      }
      // The album adds one point if any entry carries ".jpg1", however many entries do.
      if (m.at("photo")->find(".jpg1") != std::string::npos) ++trust;
    }
    for (const char* scan : {"sfphoto", "hyphoto", "srphoto", "xlphoto"}) {
      // Each of the four proof scans adds one point when it is present and approved.
      if (m.at(scan) && member::isApproved(*m.at(scan))) ++trust;
    }
    EXPECT_EQ(*m.at("trust"), std::to_string(trust));
    if (m.at("smallphoto")) {
      // A head picture, when there is one, must be named after the member's own userid.
      EXPECT_EQ(member::photoFileName(*m.at("smallphoto")), member::headPhotoName(std::stol(*m.at("userid"))));
    }
    ++grades[*m.at("grade")];
  }
  EXPECT_GT(withPhotos, 0);
  EXPECT_GT(awaiting, 0);
  for (const auto& [grade, n] : grades) {
    // Only these grade values may appear; the two checks below require grades 1 and 3 to actually
    // occur.
    EXPECT_TRUE(grade == "0" || grade == "1" || grade == "2" || grade == "3" || grade == "10") << grade;
  }
  EXPECT_GT(grades["1"], 0);
  EXPECT_GT(grades["3"], 0);
}

TEST_F(SeedTest, DemoAccountsCanLogIn) {
  fs::path file = seeded("demo.conn", 200);
  std::vector<Row> demo = query(file, "SELECT * FROM zurva_user WHERE userid<=3 ORDER BY userid");
  ASSERT_EQ(demo.size(), 3u);
  // The stored password is digits 9 to 24 of the MD5 of the password.
  const char* digests[] = {"4bf2d8728120d052", "5f5966b07e3f0109", "744633d0f88a6484"};
  // Expected sex code and locked flag of demo accounts 1 to 3, compared in userid order.
  const char* sexes[] = {"577", "576", "576"};
  const char* locked[] = {"0", "0", "1"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(*demo[i].at("zurvauser"), kDemoAccounts[i].zurvauser);
    EXPECT_EQ(*demo[i].at("nickname"), kDemoAccounts[i].nickname);
    EXPECT_EQ(*demo[i].at("password"), digests[i]);
    EXPECT_EQ(*demo[i].at("sex"), sexes[i]);
    EXPECT_EQ(*demo[i].at("ifdel"), locked[i]);
    EXPECT_EQ(*demo[i].at("ok"), "1");
  }
  EXPECT_EQ(*query(file, "SELECT password FROM zurva_user WHERE userid=4")[0].at("password"),
            "49ba59abbe56e057");  // "123456"
  // Verified members have a forum account under their nickname.
  EXPECT_EQ(count(file, "SELECT count(*) FROM dv_user"), count(file, "SELECT count(*) FROM zurva_user WHERE ok=1"));
  // COLLATE BINARY forces a byte-for-byte match of nickname and forum name, overriding any
  // collation declared on the columns.
  EXPECT_EQ(count(file, "SELECT count(*) FROM dv_user d JOIN zurva_user u ON u.nickname = d.username COLLATE BINARY"
                        " WHERE u.userid<=3"), 3);
  // Demo members 1 and 2: friends, a conversation with one unread message, a
  // half-price gift, a party with a sign-up.
  EXPECT_EQ(count(file, "SELECT count(*) FROM Friends WHERE userid=1 AND senduserid=2 AND ifok=1"), 1);
  // new=1 with pop=0 is the one unread message between demo members 1 and 2.
  EXPECT_EQ(count(file, "SELECT count(*) FROM Sendbooks WHERE userid=1 AND senduserid=2 AND new=1 AND pop=0"), 1);
  EXPECT_EQ(count(file, "SELECT count(*) FROM presentmx WHERE userid=1 AND senduserid=2"), 1);
  EXPECT_EQ(count(file, "SELECT count(*) FROM emoneymx WHERE userID=2 AND b_count=7.5"), 1);
  EXPECT_EQ(count(file, "SELECT count(*) FROM partycj WHERE partyid=1 AND userid=2"), 1);
}

TEST_F(SeedTest, OtherTablesAndRegionMenus) {
  fs::path file = seeded("tables.conn", 200);
  EXPECT_EQ(count(file, "SELECT count(*) FROM present"), 8);
  EXPECT_EQ(count(file, "SELECT count(*) FROM vote WHERE IsChecked=1"), 1);
  EXPECT_GE(count(file, "SELECT count(*) FROM party"), 4);
  EXPECT_GT(count(file, "SELECT count(*) FROM partyzj"), 0);
  EXPECT_GT(count(file, "SELECT count(*) FROM Friends WHERE ifok=0"), 0);
  EXPECT_GT(count(file, "SELECT count(*) FROM Sendbooks"), 100);
  // No member may be a friend of himself.
  EXPECT_EQ(count(file, "SELECT count(*) FROM Friends WHERE userid=senduserid"), 0);

  std::vector<Row> system = query(file, "SELECT * FROM zurva_system");
  ASSERT_EQ(system.size(), 1u);
  EXPECT_EQ(*system[0].at("id"), "1");
  for (const char* column : {"citymenu", "maincitymenu"}) {
    // A menu is made of records split by "@@@@@@", and each record holds three fields split by
    // "<><><><><><>".
    std::vector<std::string> records = Split(*system[0].at(column), "@@@@@@");
    std::vector<std::string> provinces;
    int whole = 0;
    for (const std::string& record : records) {
      std::vector<std::string> fields = Split(record, "<><><><><><>");
      ASSERT_EQ(fields.size(), 3u) << record;
      // "||||" in the first field marks a record that stands for a whole province; every other
      // record gives an index into kCities whose city must be its third field.
      if (fields[0] == "||||") {
        ++whole;
      } else {
        EXPECT_EQ(regions::kCities[std::stoul(fields[0])].city, fields[2]);
      }
      // Only changes of province are kept, so the list equals kProvinces only if each province's
      // records are grouped together and the groups come in table order.
      if (provinces.empty() || provinces.back() != fields[1]) provinces.push_back(fields[1]);
    }
    // Apart from the whole-province records, exactly 467 city records must be present.
    EXPECT_EQ(records.size(), 467u + whole) << column;
    EXPECT_EQ(provinces, std::vector<std::string>(regions::kProvinces.begin(), regions::kProvinces.end()));
  }
}

TEST_F(SeedTest, SameSeedSameRows) {
  // Joins every value of the listed tables, rows ordered by their first column and values in the
  // helper's column-name order, with nulls written as "<null>".
  auto dump = [](const fs::path& file) {
    std::string all;
    for (const char* table : {"zurva_user", "Friends", "Sendbooks", "presentmx", "emoneymx", "party", "partycj"}) {
      for (const Row& row : query(file, std::string("SELECT * FROM ") + table + " ORDER BY 1")) {
        for (const auto& [column, value] : row) all += value.value_or("<null>") + "|";
      }
    }
    return all;
  };
  // With the clock fixed, the same seed must give identical rows and a different seed must change
  // them.
  std::string first = dump(seeded("a.conn", 60, 3));
  EXPECT_EQ(first, dump(seeded("b.conn", 60, 3)));
  EXPECT_NE(first, dump(seeded("c.conn", 60, 4)));
}

TEST_F(SeedTest, NeverOverwritesAnExistingFile) {
  fs::path file = seeded("kept.conn", 10);
  // A second seed onto an existing file must throw and leave the ten rows it already holds.
  EXPECT_THROW(createDemoDatabase(file.string(), 10), std::runtime_error);
  EXPECT_EQ(count(file, "SELECT count(*) FROM zurva_user"), 10);
  // Fewer members than demo accounts still gives the demo accounts.
  EXPECT_EQ(count(seeded("tiny.conn", 1), "SELECT count(*) FROM zurva_user"), 3);
}

// A file that cannot be made or read is reported, and nothing is left behind
// or changed: no half-made database, no new file, the other file as it was.
TEST_F(SeedTest, AFileItCannotUseIsReportedAndLeftAsItWas) {
  const fs::path missingFolder = dir_ / "missing" / "new.conn";
  // The parent folder does not exist: the call must throw and leave no file at that path.
  EXPECT_THROW(createDemoDatabase(missingFolder.string(), 10), std::runtime_error);
  EXPECT_FALSE(fs::exists(missingFolder));

  const fs::path absent = dir_ / "absent.conn";
  // The updater must refuse a missing file rather than create an empty database.
  EXPECT_THROW(updateSchema(absent.string()), std::runtime_error);
  EXPECT_FALSE(fs::exists(absent));

  const fs::path notADatabase = dir_ / "notes.txt";
  // 4096 bytes of 'x' have no SQLite header; the file is read back afterwards to check that every
  // byte is unchanged.
  const std::string text(4096, 'x');
  { std::ofstream(notADatabase, std::ios::binary) << text; }
  EXPECT_THROW(updateSchema(notADatabase.string()), std::runtime_error);
  std::ifstream in(notADatabase, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
}

// A database made before the record of changes, the polls' votes, the
// administrator's login and the members' favourites and winks existed gets
// them, and keeps every row it had;
// updating it again changes nothing.
TEST_F(SeedTest, AnOlderDatabaseIsBroughtUpToTheSchema) {
  const fs::path file = seeded("old.conn", 20);
  sqlite3* conn = nullptr;
  ASSERT_EQ(sqlite3_open_v2(file.c_str(), &conn, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  db::registerDialect(conn);
  // Triggers are dropped first so that the file looks like one made before them.
  for (const char* trigger :
       {"zurva_user_added", "zurva_user_removed", "zurva_user_renumbered",
        "zurva_user_shown_changed", "zurva_system_added", "zurva_system_changed",
        "zurva_system_removed", "vote_added", "vote_changed", "vote_removed", "party_counted_in",
        "party_counted_out"})
    ASSERT_EQ(sqlite3_exec(conn, ("DROP TRIGGER " + std::string(trigger)).c_str(), nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(conn,
                         "DROP TABLE zurva_versions; DROP TABLE zurva_member_changes; "
                         "DROP TABLE zurva_vote_counts; DROP TABLE zurva_vote_voters; "
                         "DROP TABLE zurva_admin_login; DROP TABLE zurva_party_count; "
                         "DROP TABLE zurva_favourites; DROP TABLE zurva_winks",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // Closed before the helpers and the updater open the file themselves.
  sqlite3_close(conn);
  const std::string members =
      query(file, "SELECT group_concat(nickname) FROM zurva_user")[0].begin()->second.value();

  // Run twice: the second run must find everything in place and add nothing.
  updateSchema(file.string());
  updateSchema(file.string());
  EXPECT_EQ(query(file, "SELECT group_concat(nickname) FROM zurva_user")[0].begin()->second.value(),
            members);
  EXPECT_EQ(count(file, "SELECT count(*) FROM zurva_versions"), 4);
  EXPECT_EQ(count(file,
                  "SELECT count(*) FROM sqlite_schema WHERE name IN ('zurva_vote_counts', "
                  "'zurva_vote_voters', 'zurva_favourites', 'ix_zurva_favourites_pair', "
                  "'zurva_winks', 'ix_zurva_winks_pair_day')"),
            6);
  EXPECT_EQ(count(file, "SELECT count(*) FROM zurva_admin_login WHERE id=1 AND cookiever=0"), 1);
  // Sixteen triggers in all after both runs, so none was created twice.
  EXPECT_EQ(count(file, "SELECT count(*) FROM sqlite_schema WHERE type='trigger'"), 16);
  // The parties counted once, and counted on.
  const long parties = count(file, "SELECT count(*) FROM party");
  EXPECT_GT(parties, 0);
  // The party counter starts out from the rows already there, then follows inserts and deletes
  // through its triggers.
  EXPECT_EQ(count(file, "SELECT parties FROM zurva_party_count"), parties);
  ASSERT_EQ(sqlite3_open_v2(file.c_str(), &conn, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  db::registerDialect(conn);
  // Runs on a connection opened after the update so the newly added triggers fire; the change to
  // member 5 must be recorded as change version 1.
  EXPECT_EQ(sqlite3_exec(conn, "UPDATE zurva_user SET nickname='x' WHERE userid=5", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(conn, "DELETE FROM party WHERE id=1", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(conn);
  // count reads the single value the query returns, here the userid of the recorded change, which
  // must be 5.
  EXPECT_EQ(count(file, "SELECT userid FROM zurva_member_changes WHERE version=1"), 5);
  EXPECT_EQ(count(file, "SELECT parties FROM zurva_party_count"), parties - 1);
}

// A database of an earlier version, without the columns that end a member's
// logins and those derived from his data, gets them when the server starts on
// it: with their defaults, or derived from every row and indexed.
TEST_F(SeedTest, AnOlderDatabaseGetsTheColumnsItLacks) {
  fs::path file = seeded("older.conn", 10);
  sqlite3* conn = nullptr;
  ASSERT_EQ(sqlite3_open_v2(file.c_str(), &conn, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  db::registerDialect(conn);
  // Triggers, indexes and the counts table go before the columns, because SQLite refuses to drop a
  // column that an index or trigger still uses.
  for (const char* sql :
       {"DROP TRIGGER zurva_user_counted_in", "DROP TRIGGER zurva_user_counted_out",
        "DROP TRIGGER zurva_user_recounted_in", "DROP TRIGGER zurva_user_recounted_out",
        "DROP TABLE zurva_birthyear_counts", "DROP INDEX ix_zurva_user_age",
        "DROP INDEX ix_zurva_user_quick", "DROP INDEX ix_zurva_user_province",
        "DROP INDEX ix_zurva_user_city", "DROP INDEX ix_zurva_user_cardend"})
    EXPECT_EQ(sqlite3_exec(conn, sql, nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(conn);
  for (const char* column :
       {"cookiever", "remembertoken", "ud_birthyear", "ud_province", "ud_city", "cardend"}) {
    const std::string sql = std::string("ALTER TABLE zurva_user DROP COLUMN ") + column;
    EXPECT_EQ(sqlite3_exec(conn, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(conn);
  }
  sqlite3_close(conn);
  // Preparing the statement fails on the missing column, so the helper throws.
  EXPECT_THROW(query(file, "SELECT cookiever FROM zurva_user"), std::runtime_error);

  updateSchema(file.string());
  EXPECT_EQ(count(file,
                  "SELECT count(*) FROM zurva_user WHERE cookiever=0 AND remembertoken IS NULL AND "
                  "cardend IS NULL"),
            10);
  // The birth year must come from the first four characters of userdata, and province and city
  // must appear in userdata as "#province-city#" with a non-empty city.
  EXPECT_EQ(count(file,
                  "SELECT count(*) FROM zurva_user WHERE ud_birthyear=CAST(substr(userdata,1,4) AS "
                  "INT) AND "
                  "userdata LIKE '%#'||ud_province||'-'||ud_city||'#%' AND ud_city<>''"),
            10);
  EXPECT_EQ(count(file,
                  "SELECT count(*) FROM pragma_index_list('zurva_user') WHERE name IN "
                  "('ix_zurva_user_age','ix_zurva_user_quick','ix_zurva_user_province','ix_zurva_"
                  "user_city','ix_zurva_user_cardend')"),
            5);
  // The members counted by sex and birth year, as the quick search reads them.
  const char* const kept = "SELECT sum(members) FROM zurva_birthyear_counts";
  // Only members who are not closed, flagged or deleted, and who have a sex and a birth year,
  // belong in the counts.
  const long listed = count(file,
                            "SELECT count(*) FROM zurva_user WHERE ifclose=0 AND iferro=0 AND "
                            "ifdel=0 AND sex IS NOT NULL AND ud_birthyear IS NOT NULL");
  EXPECT_GT(listed, 0);
  EXPECT_EQ(count(file, kept), listed);
  // Once there, nothing more is added or changed.
  updateSchema(file.string());
  EXPECT_EQ(count(file, kept), listed);
  EXPECT_EQ(count(file, "SELECT count(*) FROM pragma_table_info('zurva_user') WHERE name='cookiever'"), 1);
  EXPECT_EQ(count(file, "SELECT count(*) FROM zurva_user"), 10);
}

// A kept demo database is seeded once: asked for again at another moment
// (the dates a seed writes move with the clock) the same file comes back,
// and the caller's clock is left as it was.
TEST_F(SeedTest, KeptDatabasesAreSeededOnceWhateverTheClock) {
  const fs::path cache = dir_ / "cache";
  // The first request seeds the file in the cache folder.
  const fs::path first = keptDemoDatabase(cache, 30);
  EXPECT_EQ(count(first, "SELECT count(*) FROM zurva_user"), 30);
  const double later = toSerial({2026, 9, 20, 8, 30, 0});
  // Moving the clock changes the dates a fresh seed would write, yet the kept file must still be
  // found and returned.
  setClock([later] { return later; });
  EXPECT_EQ(keptDemoDatabase(cache, 30), first);
  // The clock must be left at the caller's value after the lookup.
  EXPECT_EQ(clockNow(), later);
  // A different member count gets a file of its own and leaves the first one as it was.
  const fs::path other = keptDemoDatabase(cache, 31);
  EXPECT_NE(other, first);
  EXPECT_EQ(count(other, "SELECT count(*) FROM zurva_user"), 31);
  EXPECT_EQ(count(first, "SELECT count(*) FROM zurva_user"), 30);
}

}  // namespace
}  // namespace zurvafun::seed

namespace zurvafun::seed {
namespace {

// The rows a site without the demo needs, on either backend.
class SiteDataTest : public ::testing::Test, public testing::TestDatabase {};

// Written where missing: the region menus and the whole gift catalogue on
// the first start; a later start adds nothing and keeps what the owner
// changed since.
TEST_F(SiteDataTest, WrittenOnceWhereMissing) {
  db::Connection conn = open();
  // First write on an empty database: the base rows are there, but no members and no polls.
  writeSiteData(conn);
  EXPECT_EQ(CLng(value("select count(*) from present")), 8);
  EXPECT_EQ(CLng(value("select count(*) from zurva_system")), 1);
  const std::string cities = value("select citymenu from zurva_system where id=1").str();
  EXPECT_NE(cities.find("广东<><><><><><>广州市"), std::string::npos);
  EXPECT_NE(
      value("select maincitymenu from zurva_system where id=1").str().find("||||<><><><><><>广东"),
      std::string::npos);
  EXPECT_EQ(CLng(value("select count(*) from zurva_user")), 0);
  EXPECT_EQ(CLng(value("select count(*) from vote")), 0);

  // An owner's price change must survive the next write, which adds only rows that are missing.
  run("update present set emoney=99 where name='红玫瑰'");
  writeSiteData(conn);
  EXPECT_EQ(CLng(value("select count(*) from present")), 8);
  EXPECT_EQ(CLng(value("select count(*) from zurva_system")), 1);
  EXPECT_EQ(CLng(value("select emoney from present where name='红玫瑰'")), 99);
}

// The fixture step before the tests over the 100,000-member demo database
// (ctest runs it on its own, outside their time limits): the file is in the
// seed cache afterwards, seeded now or by an earlier run.
TEST(LargeDemoSeed, TheHundredThousandMemberDatabaseIsKept) {
  // Seeds the large file only if the default cache folder does not already hold it, so later runs
  // find it ready.
  const fs::path file = keptDemoDatabase(defaultCacheFolder(), 100000);
  EXPECT_GT(fs::file_size(file), 0u);
}

}  // namespace
}  // namespace zurvafun::seed
