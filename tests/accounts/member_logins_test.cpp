// The one way the site changes a member's grade or lock: the change and the
// raise of his cookie number together, and only when the row is not already
// as asked; the administrator's change ends his remembered login as well,
// his own upgrade keeps it. And the check of a member cookie: it counts only
// with the row's number and the row's grade. A card the member bought ends
// at its moment, once, whoever finds it first.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "accounts/member_logins.h"
#include "db/db.h"
#include "framework/viewer.h"
#include "host/test_host.h"
#include "runtime/dates.h"
#include "tests/support_db.h"

namespace zurvafun::testing {
namespace {

class MemberLoginsTest : public MemberDbTest {
 protected:
  void SetUp() override {
    MemberDbTest::SetUp();
    addMember({.userid = 1, .zurvauser = "ann@example.com", .nickname = "安妮"});
    setRow("2", "0");
  }

  // Member 1 as a silver card (or `grade`), not locked (or `ifdel`), with
  // cookie number 4 and a remembered login.
  static void setRow(const std::string& grade, const std::string& ifdel) {
    run("update zurva_user set grade=" + grade + ", ifdel=" + ifdel +
        ", cookiever=4, remembertoken='t' where userid=1");
  }

  // grade|ifdel|cookiever|remembertoken of member 1 ("" for Null).
  static std::string row() {
    db::Recordset rs =
        open().Execute("select grade,ifdel,cookiever,remembertoken from zurva_user where userid=1");
    std::string out;
    for (int i = 0; i < 4; ++i) out += (i ? "|" : "") + (rs(i).isNull() ? "" : rs(i).str());
    return out;
  }
};

TEST_F(MemberLoginsTest, AChangeRaisesTheCookieNumberExactlyWhenTheRowChanges) {
  using logins::ChangedBy;
  const struct {
    const char* what;
    logins::StandingChange change;
    ChangedBy by;
    std::optional<std::int64_t> version;
    const char* row;
  } cases[] = {
      {"the administrator lowers the grade", {.grade = 1}, ChangedBy::Administrator, 5, "1|0|5|"},
      {"the administrator raises it", {.grade = 3}, ChangedBy::Administrator, 5, "3|0|5|"},
      {"the administrator gives the grade he has",
       {.grade = 2},
       ChangedBy::Administrator,
       std::nullopt,
       "2|0|4|t"},
      {"a lock", {.lock = 1}, ChangedBy::Administrator, 5, "2|1|5|"},
      {"an unlock of a member not locked",
       {.lock = 0},
       ChangedBy::Administrator,
       std::nullopt,
       "2|0|4|t"},
      {"his upgrade: his remembered login stays", {.grade = 3}, ChangedBy::Member, 5, "3|0|5|t"},
      {"his upgrade to the grade he has", {.grade = 2}, ChangedBy::Member, std::nullopt, "2|0|4|t"},
      {"his upgrade to a lower grade", {.grade = 1}, ChangedBy::Member, std::nullopt, "2|0|4|t"},
      {"nothing asked", {}, ChangedBy::Administrator, std::nullopt, "2|0|4|t"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    setRow("2", "0");
    db::Connection conn = open();
    EXPECT_EQ(logins::changeStanding(conn, 1, c.change, c.by), c.version);
    EXPECT_EQ(row(), c.row);
  }
  db::Connection conn = open();
  EXPECT_EQ(logins::changeStanding(conn, 99, {.grade = 3}, ChangedBy::Administrator), std::nullopt);
}

TEST_F(MemberLoginsTest, ACookieCountsWithTheRowsNumberAndGradeOnly) {
  const struct {
    const char* what;
    const char* grade;  // the row's: "null" for none
    const char* ifdel;
    const char* cookie;
    bool counts;
  } cases[] = {
      {"as written at the login", "2", "0", "ver=4&grade=2", true},
      {"an older number", "2", "0", "ver=3&grade=2", false},
      {"no number", "2", "0", "grade=2", false},
      {"a higher grade than the row's", "1", "0", "ver=4&grade=2", false},
      {"a lower grade than the row's", "3", "0", "ver=4&grade=2", false},
      {"no grade", "2", "0", "ver=4", false},
      {"the row has none, the cookie none", "null", "0", "ver=4&grade=", true},
      {"the row has none, the cookie one", "null", "0", "ver=4&grade=1", false},
      {"a locked member", "2", "1", "ver=4&grade=2", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    setRow(c.grade, c.ifdel);
    host::TestHost h;
    h.request().Cookies.setFromHeader(
        kMemberCookie, std::string("username=ann%40example.com&userid=1&") + c.cookie);
    db::Connection conn = open();
    EXPECT_EQ(logins::memberCookieCurrent(conn, Viewer(h.request())), c.counts);
  }
}

// A moment `days` away from now, as the database's dates are written.
std::string daysAway(double days) { return dateTimeText(dateSerialOf(Now()) + days); }

TEST_F(MemberLoginsTest, ACardThatRanOutEndsOnceWhoeverFindsItFirst) {
  // Member 1 with a gold card that ran out an hour ago, logged in with it.
  run("update zurva_user set grade=3, cardend='" + daysAway(-1.0 / 24) + "' where userid=1");
  host::TestHost h;
  h.request().Cookies.setFromHeader(kMemberCookie,
                                    "username=ann%40example.com&userid=1&ver=4&grade=3");
  db::Connection conn = open();
  EXPECT_FALSE(logins::memberCookieCurrent(conn, Viewer(h.request())));
  // An ordinary member again, every copy of his cookie ended, his
  // remembered login kept.
  EXPECT_EQ(row(), "1|0|5|t");
  EXPECT_TRUE(open().Execute("select cardend from zurva_user where userid=1")(0).isNull());
  EXPECT_FALSE(logins::endRunOutCard(conn, 1));
  EXPECT_EQ(logins::endRunOutCards(conn), 0);
  EXPECT_EQ(row(), "1|0|5|t");
  // A cookie of the new number and grade counts.
  host::TestHost again;
  again.request().Cookies.setFromHeader(kMemberCookie,
                                        "username=ann%40example.com&userid=1&ver=5&grade=1");
  EXPECT_TRUE(logins::memberCookieCurrent(conn, Viewer(again.request())));

  // A card that runs tomorrow counts and stays.
  run("update zurva_user set grade=3, cardend='" + daysAway(1) + "' where userid=1");
  h.request().Cookies.setFromHeader(kMemberCookie,
                                    "username=ann%40example.com&userid=1&ver=5&grade=3");
  EXPECT_TRUE(logins::memberCookieCurrent(conn, Viewer(h.request())));
  EXPECT_FALSE(logins::endRunOutCard(conn, 1));
  EXPECT_EQ(row(), "3|0|5|t");
}

// The sweep ends the cards that ran out and no other; with none to end it
// commits nothing.
TEST_F(MemberLoginsTest, TheSweepEndsTheCardsThatRanOutOnly) {
  addMember({.userid = 2, .zurvauser = "bo@example.com", .nickname = "波"});
  addMember({.userid = 3, .zurvauser = "cy@example.com", .nickname = "茜"});
  run("update zurva_user set grade=3, cookiever=7, cardend='" + daysAway(-2) + "' where userid=1");
  run("update zurva_user set grade=2, cookiever=7, cardend='" + daysAway(2) + "' where userid=2");
  run("update zurva_user set grade=3, cookiever=7, cardend=null where userid=3");
  db::Connection conn = open();
  EXPECT_EQ(logins::endRunOutCards(conn), 1);
  const auto standing = [](int userid) {
    db::Recordset rs = open().Execute(
        "select grade, cookiever, case when cardend is null then 1 else 0 end from zurva_user "
        "where userid=" +
        std::to_string(userid));
    return rs(0).str() + "|" + rs(1).str() + "|" + rs(2).str();
  };
  EXPECT_EQ(standing(1), "1|8|1");
  EXPECT_EQ(standing(2), "2|7|0");
  EXPECT_EQ(standing(3), "3|7|1");
  const std::uint64_t commits = db::commitCount();
  EXPECT_EQ(logins::endRunOutCards(conn), 0);
  EXPECT_EQ(db::commitCount(), commits);
}

// The administrator's grade has no end, also where it is the card the member
// bought; the member's upgrade stores the end of the card he bought.
TEST_F(MemberLoginsTest, TheAdministratorsGradeHasNoEndAndTheMembersCardHasOne) {
  using logins::ChangedBy;
  const std::string end = daysAway(30);
  run("update zurva_user set grade=3, cardend='" + end + "' where userid=1");
  db::Connection conn = open();
  EXPECT_EQ(logins::changeStanding(conn, 1, {.grade = 3}, ChangedBy::Administrator), 5);
  EXPECT_EQ(row(), "3|0|5|");
  EXPECT_TRUE(open().Execute("select cardend from zurva_user where userid=1")(0).isNull());
  // A lock leaves the card's end alone.
  run("update zurva_user set grade=3, cardend='" + end + "' where userid=1");
  EXPECT_EQ(logins::changeStanding(conn, 1, {.lock = 1}, ChangedBy::Administrator), 6);
  EXPECT_EQ(dateTimeText(
                dateSerialOf(open().Execute("select cardend from zurva_user where userid=1")(0))),
            end);

  setRow("1", "0");
  EXPECT_EQ(logins::changeStanding(conn, 1, {.grade = 2, .cardEnd = end}, ChangedBy::Member), 5);
  EXPECT_EQ(dateTimeText(
                dateSerialOf(open().Execute("select cardend from zurva_user where userid=1")(0))),
            end);
}

}  // namespace
}  // namespace zurvafun::testing
