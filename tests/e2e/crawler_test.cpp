// What the site crawl reads in a page: a fault here would hide dead links.
#include "tests/e2e/crawler.h"

#include <gtest/gtest.h>

namespace zurvafun::e2e::crawl {
namespace {

// Each test feeds literal pages, links or requests to one function of crawler.h and compares what
// it returns with what a browser or the server would make of them. Most tests are tables of cases
// run in a loop, with a trace or streamed message that names the failing input. kOrigin is the
// origin handed to resolve, so absolute links on port 8080 count as the site and any other port
// does not.
constexpr const char* kOrigin = "http://127.0.0.1:8080";

TEST(CrawlerTest, ResolvesLinksAsABrowserDoes) {
  const struct {
    const char* page;
    const char* link;
    // std::nullopt means the crawl must not follow the link: another host, a scheme other than
    // http(s), or a bare fragment.
    std::optional<std::string> target;
  } cases[] = {
      {"/admin/result.asp?menu=1", "u_mod1.asp?userid=2", "/admin/u_mod1.asp?userid=2"},
      {"/admin/result.asp", "../por.asp?id=5", "/por.asp?id=5"},
      {"/a/b/c.asp", "../../../x.html", "/x.html"},
      {"/a/b.asp", "./c.asp#top", "/a/c.asp"},
      {"/id_1_xc.html", "?page=2", "/id_1_xc.html?page=2"},
      {"/index.asp", "/id_1_por.html#", "/id_1_por.html"},
      {"/index.asp", "http://127.0.0.1:8080/login.html", "/login.html"},
      {"/index.asp", "http://127.0.0.1:8081/login.html", std::nullopt},
      {"/index.asp", "//evil.example/x", std::nullopt},
      {"/index.asp", "javascript:void(0);", std::nullopt},
      {"/index.asp", "javescript:alert('x');", std::nullopt},
      {"/index.asp", "mailto:a@b.c", std::nullopt},
      {"/index.asp", "#", std::nullopt},
  };
  for (const auto& c : cases) {
    // Without this trace a failing EXPECT_EQ would not say which page and link broke it.
    SCOPED_TRACE(std::string(c.page) + " + " + c.link);
    EXPECT_EQ(resolve(c.page, c.link, kOrigin), c.target);
  }
}

TEST(CrawlerTest, FindsLinksFramesResourcesFormsAndScriptAddresses) {
  // The script text holds "i<n", which must not start a tag, and the commented-out anchor must not
  // be found. window.open inside the script is still found, because the address scan runs over the
  // raw page after the tags.
  const std::string page =
      "<html><head><script src=\"/inc/a.js\"></script><script>for(i=0;i<n;i++){}"
      "function f(){window.open('vote.html','x');}</script>"
      "<link href=\"/css.css\" rel=\"stylesheet\"></head><body>"
      "<!-- <a href=\"gone.asp\">old</a> -->"
      "<a href='a.asp?x=1&amp;y=2'>a</a><A HREF=b.html>b</A><iframe src=\"/f.asp\"></iframe><img src=\"p.gif\">"
      "<form name=f method=post action=\"save.asp\"><input name=t value=\"A B\"><input type=checkbox name=c value=1>"
      "<input type=checkbox name=d value=2 checked><input type=radio name=r value=3 checked>"
      "<select name=s><option value=7>7<option value=8 selected>8</select><textarea name=m>x&amp;y</textarea>"
      "<input type=submit name=go value=ok><input type=submit name=other value=no></form>"
      "<form action=\"find.asp?old=1\"><input name=q value=\"\xd6\xd0\"></form>"
      "<input type=button onclick=\"location='next.html';\"></body></html>";
  std::vector<std::string> seen;
  for (const Found& f : linksOf(page))
    seen.push_back(f.request.method + " " + f.link + (f.request.body.empty() ? "" : " [" + f.request.body + "]") +
                   (f.request.resource ? " (resource)" : ""));
  // Tag links come in page order, then script addresses in marker order (window.open before
  // location=). In the POST body, c is unchecked and left out, the textarea's x&y is decoded and
  // then re-encoded as %26, and only the first submit is sent. The GET form drops the action's
  // old=1, and its GB2312 value is percent-encoded.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "GET /inc/a.js (resource)",
                      "GET /css.css (resource)",
                      "GET a.asp?x=1&y=2",
                      "GET b.html",
                      "GET /f.asp",
                      "GET p.gif (resource)",
                      "POST save.asp [t=A+B&d=2&r=3&s=8&m=x%26y&go=ok]",
                      "GET find.asp?q=%D6%D0",
                      "GET vote.html",
                      "GET next.html",
                  }));
}

TEST(CrawlerTest, TellsGb2312FromOtherBytes) {
  EXPECT_EQ(firstNonGb2312("plain <b>text</b>"), std::nullopt);
  EXPECT_EQ(firstNonGb2312("\xd6\xd0\xce\xc4"), std::nullopt);           // 中文
  // E7 is a valid first byte, but 9A is below A1, so index 2 is reported.
  EXPECT_EQ(firstNonGb2312("ab\xe7\x9a\x84"), std::optional<std::size_t>(2));  // UTF-8 的
  EXPECT_EQ(firstNonGb2312("\x81\x40"), std::optional<std::size_t>(0));  // GBK beyond GB2312
  // A first byte with nothing after it reads its second byte as 0 and fails.
  EXPECT_EQ(firstNonGb2312("x\xd6"), std::optional<std::size_t>(1));     // cut in half
}

TEST(CrawlerTest, ShapesAndActingLinks) {
  // The two encoded member ids both match digits, "S" and 16 hex digits, so each becomes "T" and
  // the shapes are equal.
  EXPECT_EQ(shapeOf({.target = "/id_49514952535049Sa0b923820dcc509a_por.html"}),
            shapeOf({.target = "/id_49514952535257Saa0efb9e19094440_por.html"}));
  // Numbers become "N", but the page names still differ, so the shapes differ.
  EXPECT_NE(shapeOf({.target = "/id_1_xc.html"}), shapeOf({.target = "/id_1_userinfo.html"}));
  // "sign=deljoin" matches through sign[=_]del, and "_ifok_del_" through ifok[=_]del.
  for (const char* target : {"/logout.html", "/admin/logout.asp", "/quit.html", "/userphoto_ifok_del_ID_0.html",
                             "/ifok_headdel_userphoto.html", "/action_sign_del_partyid_1.html",
                             "/action.asp?sign=deljoin&partyid=2"})
    EXPECT_TRUE(acts({.target = target})) << target;
  EXPECT_TRUE(acts({.method = "POST", .target = "/photocheck.asp"}));
  // photocheck acts only as a POST; the same path as a GET is followed like any other link.
  for (const char* target : {"/photocheck.asp", "/action_sign_join_partyid_1.html", "/userphoto.html", "/login.html"})
    EXPECT_FALSE(acts({.target = target})) << target;
}

TEST(CrawlerTest, ReadsStaticLinksBackAsTheServerDoes) {
  const struct {
    const char* target;
    const char* dynamic;
  } cases[] = {
      {"/id_25_userinfo.html", "/userinfo.asp?id=25"},
      {"/id_1_xc.html?page=2", "/xc.asp?id=1&page=2"},
      {"/admin/list_city_bj_page_2.html", "/admin/list.asp?city=bj&page=2"},
      {"/userinfo.asp?id=25", "/userinfo.asp?id=25"},
      {"/login.html", "/login.html"},  // no query in the name: left as it is
      {"/a_b/page.asp?x=1", "/a_b/page.asp?x=1"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(dynamicForm({.target = c.target}).target, c.dynamic) << c.target;
}

TEST(CrawlerTest, GivesEveryGetAPageNumber) {
  const struct {
    Request request;
    const char* target;
  } cases[] = {
      {{.target = "/party.asp"}, "/party.asp?page=1"},
      {{.target = "/xc.asp?id=1"}, "/xc.asp?id=1&page=1"},
      {{.target = "/xc.asp?id=1&Page=3"}, "/xc.asp?id=1&Page=3"},
      {{.target = "/a.asp?mypage=3"}, "/a.asp?mypage=3&page=1"},
      {{.method = "POST", .target = "/save.asp"}, "/save.asp"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(withPageNumber(c.request).target, c.target) << c.request.target;
}

TEST(CrawlerTest, ReplacesEachNumberOfAQueryAndAFormInTurn) {
  const struct {
    Request request;
    std::vector<std::string> replaced;  // "name: method target [body]"
  } cases[] = {
      {{.target = "/a.asp?id=25&page=2&x=ab"},
       {"id: GET /a.asp?id=1%27&page=2&x=ab", "page: GET /a.asp?id=25&page=1%27&x=ab"}},
      {{.target = "/a.asp?n=-3&f=1.5&e=&s=1e3"},
       {"n: GET /a.asp?n=1%27&f=1.5&e=&s=1e3", "f: GET /a.asp?n=-3&f=1%27&e=&s=1e3",
        "e: GET /a.asp?n=-3&f=1.5&e=1%27&s=1e3"}},
      {{.method = "POST", .target = "/save.asp?userid=7", .body = "name=x&Options=2"},
       {"userid: POST /save.asp?userid=1%27 [name=x&Options=2]",
        "Options: POST /save.asp?userid=7 [name=x&Options=1%27]"}},
      {{.target = "/a.asp"}, {}},
      {{.target = "/a.asp?flag&k=v&t=%D6%D0"}, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> seen;
    // "1'" is sent form-encoded as 1%27. In the cases above, "1e3", "ab", a key with no "=" and
    // percent-encoded text are not numbers, while an empty value is. Query numbers come before
    // form numbers.
    for (const Replaced& r : withEachNumberReplaced(c.request, "1'"))
      seen.push_back(r.name + ": " + r.request.method + " " + r.request.target +
                     (r.request.body.empty() ? "" : " [" + r.request.body + "]"));
    EXPECT_EQ(seen, c.replaced) << c.request.target;
  }
}

}  // namespace
}  // namespace zurvafun::e2e::crawl
