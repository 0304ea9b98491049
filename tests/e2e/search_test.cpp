// The member search over real HTTP, in the static link mode: the advanced
// search from the form's post through the handler's redirect to the result
// page (the condition kept in the session), the save of the criteria, the
// single search, and the home page's quick search followed to its page 2.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "runtime/gbk.h"
#include "tests/e2e/server_fixture.h"

namespace zurvafun {
namespace {

// Every test shares these helpers and kCriteria: they build Cookie headers, look for UTF-8 text in
// GBK page bodies and log demo members in.
class SearchE2E : public e2e::ServerSuite<SearchE2E> {
 public:
  // A settings fragment without outer braces; the 80 demo members give the searches a page 2.
  static std::string settings() {
    return R"("worker_threads": 8,
      "database": {"demo_members": 80},
      "application": {"zurva_skinbase_info": ["默认风格##/skins/default/##css.css##760##1"],
                      "zurva_base_info": [{"separator": "<><><><><>", "fields": [
                        "f0", "f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9", "f10", "f11", "f12", "f13",
                        "f14", "f15", "f16", "f17", "f18", "f19", "f20", "f21", "f22", "f23", "f24", "0"]}],
                      "zurva_info": ["词语过滤表<><><><><>admin<><><><><>笨蛋"]})";
  }
  static constexpr const char* kReadyPath = "/login.asp";

 protected:
  // Joins the pairs with "; " into one header line, e.g. {"a=1", "b=2"} gives "Cookie: a=1;
  // b=2\r\n"; an empty list still yields "Cookie: \r\n".
  static std::string cookies(const std::vector<std::string>& pairs) {
    std::string header = "Cookie: ";
    for (size_t i = 0; i < pairs.size(); ++i) header += (i ? "; " : "") + pairs[i];
    return header + "\r\n";
  }
  // Page bodies are GBK bytes, so the UTF-8 needle is converted to GBK before the byte search.
  static bool holds(const std::string& gbkBody, const std::string& utf8) {
    return gbkBody.find(gbk::fromUtf8(utf8)) != std::string::npos;
  }
  // The member cookie of a login.
  static std::string login(const std::string& username, const std::string& password) {
    // Posts the GBK-encoded login form with log_type 1 and keeps only the name=value pair of the
    // kalimo cookie it sets; the callers check the result for emptiness.
    const RawResponse r =
        postLogin(gbkForm({{"username", username}, {"password", password}, {"log_type", "1"}}));
    return cookiePair(r.setCookie("kalimo"));
  }

  // A vector, so order matters: index 2 is "sex", which the hostile case overwrites, and the
  // saved-criteria test looks for 18, 60 and 576 on the form.
  static inline const Fields kCriteria = {
      {"order", "0"},     {"daynum", "0"},    {"sex", "576"},       {"agefrom", "18"},     {"ageto", "60"},
      {"province1", "0"}, {"city1", "0"},     {"heightfrom", ""},   {"heightto", ""},      {"degreefrom", "122"},
      {"degreeto", "127"}, {"incomefrom", ""}, {"incometo", ""},    {"marystatus", ""},    {"weightfrom", ""},
      {"weightto", ""},   {"ancestor", ""},   {"province", "0"},    {"city", "0"},         {"housesta", ""},
      {"job", ""},        {"ptype", ""},      {"mtype", ""},        {"daynum1", "0"}};
};

TEST_F(SearchE2E, FromTheSearchPostToTheResultPage) {
  const std::string member = login("demo1@example.com", "demo123");
  ASSERT_FALSE(member.empty());

  const RawResponse form = rawGet("/search.html", cookies({member}));
  EXPECT_EQ(form.status, 200);
  EXPECT_TRUE(holds(form.body, R"(<form name="form3" method="post" action="zurvarasult.html" target="subiframe">)"));
  EXPECT_TRUE(holds(form.body, "subcat = new Array();"));

  // The handler does not render results: it answers 302 to a static-link result page and keeps the
  // condition in a new session, whose cookie every later request must carry.
  const RawResponse handler = rawPost("/zurvarasult.html", gbkForm(kCriteria), cookies({member}));
  ASSERT_EQ(handler.status, 302) << gbk::toUtf8(handler.body);
  EXPECT_EQ(handler.header("Location"), "result_sign_0_order_0.html");
  const std::string session = cookiePair(handler.setCookie("ZURVASESSIONID"));
  ASSERT_FALSE(session.empty());

  // Without the session cookie the result page would have no condition to search with.
  const RawResponse result = rawGet("/" + handler.header("Location"), cookies({member, session}));
  EXPECT_EQ(result.status, 200);
  EXPECT_TRUE(holds(result.body, "条相关信息"));
  // The first result page holds exactly six message links.
  EXPECT_EQ(count(result.body, gbk::fromUtf8(">给TA留言</a>")), 6);
  EXPECT_FALSE(holds(result.body, "淑女，"));  // men only
  // Its page 2 keeps the search of the session.
  std::smatch next;
  // The ASSERT guards next[1]: the href of page 2 is captured and requested with the same two
  // cookies.
  ASSERT_TRUE(std::regex_search(result.body, next, std::regex("<a href=(Page_2_result\\.html)>")));
  const RawResponse page2 = rawGet("/" + next[1].str(), cookies({member, session}));
  // The page marker shows 2 in red, and the sex filter of the session still holds there.
  EXPECT_TRUE(holds(page2.body, "第 <font color=ff0000><b>2</b></font> 页"));
  EXPECT_FALSE(holds(page2.body, "淑女，"));

  // A hostile value is a bad request and changes nothing: the previous
  // search stays.
  Fields hostile = kCriteria;
  // SQL text appended to the numeric sex value; the server answers 200 with its bad-request page,
  // sends no redirect, and a new fetch of the result page shows the earlier men-only search still
  // in force.
  hostile[2].second = "576 or 1=1";
  const RawResponse refused = rawPost("/zurvarasult.html", gbkForm(hostile), cookies({member, session}));
  EXPECT_EQ(refused.status, 200);
  EXPECT_TRUE(holds(refused.body, "请求错误！")) << gbk::toUtf8(refused.body);
  EXPECT_TRUE(refused.header("Location").empty());
  EXPECT_FALSE(holds(rawGet("/result_sign_0_order_0.html", cookies({member, session})).body, "淑女，"));
}

TEST_F(SearchE2E, TheSingleSearchAndTheSaveOfTheCriteria) {
  const std::string member = login("demo2@example.com", "demo456");
  // The single search is a plain POST with menu=1 and sign=single; it renders results directly,
  // without a redirect or session.
  const RawResponse single =
      rawPost("/result.html?menu=1", gbkForm({{"s_value", "0"}, {"s_name", "1"}, {"sign", "single"}}), cookies({member}));
  EXPECT_EQ(single.status, 200);
  EXPECT_TRUE(holds(single.body, "class=\"Orange_NoUnderLine\">演示一号</a>"));

  // menu=save stores the criteria for the member, and the next GET of search.html comes back
  // prefilled: ages 18 to 60 and sex 576 checked.
  const RawResponse saved = rawPost("/zurvarasult.html?menu=save", gbkForm(kCriteria), cookies({member}));
  EXPECT_TRUE(holds(saved.body, "alert('保存成功')"));
  const RawResponse form = rawGet("/search.html", cookies({member}));
  EXPECT_TRUE(holds(form.body, R"(var a="18";var b="60";)"));
  EXPECT_TRUE(holds(form.body, R"~(value="576" onClick="Chk_Single2(sexText,'绅士')" checked>)~"));
}

TEST_F(SearchE2E, TheQuickSearchOfTheHomePageAndItsPageTwo) {
  const RawResponse home = rawGet("/");
  EXPECT_TRUE(holds(home.body, R"(<form name="quick" method="post" action="/quicksearch.html">)"));

  const Fields criteria = {{"sex", "577"}, {"agefrom", "18"}, {"ageto", "70"}, {"province1", "0"}, {"city1", "0"}};
  // Without a cookie the guest sees the ten-member limit notice, and the friend link only raises a
  // login alert.
  const RawResponse guest = rawPost("/quicksearch.html", gbkForm(criteria));
  EXPECT_EQ(guest.status, 200);
  EXPECT_TRUE(holds(guest.body, "只能查看最多10位会员信息"));
  EXPECT_TRUE(holds(guest.body, "javescript:alert('申请好友只有登陆后才能操作！');"));

  const std::string member = login("demo2@example.com", "demo456");
  const RawResponse first = rawPost("/quicksearch.html", gbkForm(criteria), cookies({member}));
  // A member's first page shows "祖籍" ten times; its page-2 link is a static link under
  // /quicksearch_page_2_.
  EXPECT_EQ(count(first.body, gbk::fromUtf8("祖籍")), 10);
  std::smatch next;
  ASSERT_TRUE(std::regex_search(first.body, next, std::regex("<a href=\"(/quicksearch_page_2_[^\"]*)\">")))
      << gbk::toUtf8(first.body);
  const RawResponse second = rawGet(next[1].str(), cookies({member}));
  EXPECT_EQ(second.status, 200);
  // Page 2 continues from the 11th member, and sex 577 yields only "淑女，" entries.
  EXPECT_TRUE(holds(second.body, "<font color=red>11</font> 个开始。"));
  EXPECT_TRUE(holds(second.body, "淑女，"));
  EXPECT_FALSE(holds(second.body, "绅士，"));
}

}  // namespace
// A quick search whose criteria no form of the site sends (ages or a sex
// that are not numbers) finds nobody and is no run-time error: a flood of
// them, from a guest and from a member, leaves no line on the error log.
TEST_F(SearchE2E, HostileQuickSearchesFindNobodyAndLeaveTheLogAlone) {
  const std::string member = login("demo2@example.com", "demo456");
  // The whole log text is captured so that the equality at the end proves no line at all was
  // appended.
  const std::string before = server_->logText();
  for (int i = 0; i < 40; ++i) {
    // Four criteria per round, the last made different in each round by appending i; 40 rounds
    // make 160 guest GETs and 160 member POSTs.
    for (const std::string& criteria :
         std::vector<std::string>{"sex=577&agefrom=abc&ageto=30", "sex=577&agefrom=20&ageto=1e9",
                                  "sex=x&agefrom=20", "agefrom=abc" + std::to_string(i)}) {
      const RawResponse guest = rawGet("/quicksearch.asp?" + criteria);
      EXPECT_EQ(guest.status, 200) << criteria;
      EXPECT_TRUE(holds(guest.body, "暂时没有查到您需要的资料")) << criteria;
      // The criteria go as the raw body, not through gbkForm, and the Cookie header is written by
      // hand.
      const RawResponse posted =
          rawPost("/quicksearch.asp", criteria, "Cookie: " + member + "\r\n");
      EXPECT_TRUE(holds(posted.body, "暂时没有查到您需要的资料")) << criteria;
    }
  }
  // Ordinary criteria must still find members afterwards, so the empty results above come from the
  // hostile values and not from a broken search.
  EXPECT_EQ(server_->logText(), before);
  // The box's own criteria still search.
  EXPECT_FALSE(holds(rawGet("/quicksearch.asp?sex=577&agefrom=18&ageto=60").body,
                     "暂时没有查到您需要的资料"));
}

}  // namespace zurvafun
