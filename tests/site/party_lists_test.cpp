// The party lists of the demo site: the party list page, which counts its
// lines from the number of parties the database keeps and reads only the
// lines of its page, and the member home's two lists, which show ten
// parties at most with a link to the page of all of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "host/serve/pages.h"
#include "runtime/dates.h"
#include "site/pages.h"
#include "tests/showcase/showcase_fixture.h"

namespace zurvafun::testing {
namespace {

class PartyListsTest : public ShowcaseTest {
 protected:
  void SetUp() override {
    ShowcaseTest::SetUp();
    site::registerPages(pages_);
    for (long id = 1; id <= 3; ++id)
      addShowMember({.userid = id, .nickname = "n" + std::to_string(id)});
  }

  // A party of member `organiser` held `hours` hours from the fixture's
  // clock (2026-03-15 10:20:30; negative: held before); its number.
  static long party(long organiser, int hours) {
    run("insert into party (userid,bt,partytime) values (?,?,?)",
        {Variant(organiser), Variant("p"),
         Variant(dateTimeText(toSerial({2026, 3, 15, 10, 20, 30}) + hours / 24.0))});
    return CLng(open().Execute("select max(id) from party")(0));
  }
  static void signUp(long member, long party) {
    run("insert into partycj (partyid,userid,name) values (?,?,'x')",
        {Variant(party), Variant(member)});
  }

  std::string visit(const std::string& path, const std::string& query = "") {
    host->nextRequest();
    host->request().ServerVariables.add("SCRIPT_NAME", path);
    if (!query.empty()) host->request().QueryString.add("page", query);
    serve::PageContext p{host->request(), host->response(), host->session(), host->application(),
                         host->server(),  kServer,          kUser,           kPassword,
                         kDatabase};
    (*pages_.find(path))(p);
    return host->response().body();
  }

  // The parties a page links, in order.
  static std::vector<long> linked(const std::string& html) {
    std::vector<long> ids;
    const std::regex link(R"(partyinfo\.(?:asp\?partyid=|html\?partyid=)(\d+))");
    for (std::sregex_iterator it(html.begin(), html.end(), link), end; it != end; ++it)
      ids.push_back(std::stol((*it)[1]));
    return ids;
  }

  serve::PageRegistry pages_;
};

// Parties to come (the next first) and held (the latest first; one without a
// time last), twenty a page: each page shows its own stretch of the two
// lists, and the bar counts every party.
TEST_F(PartyListsTest, ThePartyListPagesThroughThePartiesToComeThenThoseHeld) {
  const struct { int coming, held; } cases[] = {{0, 0}, {5, 3}, {20, 30}, {27, 0}, {33, 48}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.coming) + " to come, " + std::to_string(c.held) + " held");
    run("delete from party");
    std::vector<long> expected;
    // Made in a mixed order, so that the number does not give the order.
    std::vector<long> coming(c.coming), held(c.held);
    for (int i = c.coming - 1; i >= 0; --i) coming[i] = party(1, 2 + 3 * i);
    for (int i = 0; i < c.held; ++i) held[i] = party(2, -1 - 5 * i);
    if (c.held > 0) {
      // The latest held loses its time: it goes last.
      run("update party set partytime=null where id=" + std::to_string(held.front()));
      std::rotate(held.begin(), held.begin() + 1, held.end());
    }
    expected.insert(expected.end(), coming.begin(), coming.end());
    expected.insert(expected.end(), held.begin(), held.end());
    const long records = c.coming + c.held;
    const long pages = std::max<long>(1, (records + 19) / 20);
    for (long page = 1; page <= pages + 1; ++page) {
      SCOPED_TRACE("page " + std::to_string(page));
      const std::string html = visit("/party.asp", std::to_string(page));
      const long shown = std::min(page, pages);
      const auto from = expected.begin() + std::min<long>(records, (shown - 1) * 20);
      EXPECT_EQ(linked(html),
                std::vector<long>(from, from + std::min<long>(20, expected.end() - from)));
      if (records > 0) {
        EXPECT_NE(
            html.find("共 <font color=ff0000><b>" + std::to_string(records) + "</b></font> 条"),
            std::string::npos);
      }
    }
  }
}

// Ten parties of each list at most, the latest first; a list with more ends
// with a link to the page of all of them. Of the parties he signed up for,
// those of his latest sign-ups show.
TEST_F(PartyListsTest, TheMemberHomeShowsTenOfEachList) {
  for (const int count : {0, 10, 11, 25}) {
    SCOPED_TRACE(count);
    run("delete from party");
    run("delete from partycj");
    std::vector<long> organised, joined;
    for (int i = 0; i < count; ++i) organised.push_back(party(1, (i * 7) % 25 - 12));
    for (int i = 0; i < count; ++i) {
      const long id = party(2, (i * 11) % 25 - 12);
      signUp(1, id);
      joined.push_back(id);
    }
    // The latest first: organised by time; joined, the last ten signed up
    // for, by time.
    const auto byTime = [](std::vector<long> ids) {
      std::vector<std::pair<std::string, long>> timed;
      for (const long id : ids)
        timed.emplace_back(
            open().Execute("select partytime from party where id=" + std::to_string(id))(0).str(),
            id);
      std::stable_sort(timed.begin(), timed.end(),
                       [](const auto& a, const auto& b) { return a.first > b.first; });
      std::vector<long> sorted;
      for (const auto& t : timed) sorted.push_back(t.second);
      return sorted;
    };
    std::vector<long> expected = byTime(organised);
    expected.resize(std::min<std::size_t>(10, expected.size()));
    std::vector<long> lastJoined(joined.end() - std::min<long>(10, long(joined.size())),
                                 joined.end());
    std::reverse(lastJoined.begin(), lastJoined.end());
    for (const long id : byTime(lastJoined)) expected.push_back(id);

    logIn(1, 577, 1);
    const std::string home = visit("/indexw.asp");
    EXPECT_EQ(linked(home), expected);
    const bool more = count > 10;
    EXPECT_EQ(home.find(R"(<a href="/partymanage.asp">更多…</a>)") != std::string::npos, more);
    EXPECT_EQ(home.find(R"(<a href="/partyjoined.asp">更多…</a>)") != std::string::npos, more);
    EXPECT_EQ(home.find("我组织的：<br>（没有）") != std::string::npos, count == 0);

    // The page of every party he signed up for, the latest first.
    EXPECT_EQ(linked(visit("/partyjoined.asp")), byTime(joined));
  }
  host->request().Cookies.remove("kalimo");
  EXPECT_NE(visit("/partyjoined.asp").find("登录"), std::string::npos);
}

}  // namespace
}  // namespace zurvafun::testing
