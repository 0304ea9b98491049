// The home page, the answer to a path the site does not have, and the list
// of the site's page groups.
#include "site/pages.h"

#include <algorithm>
#include <cmath>

#include "framework/html.h"
#include "framework/zurva.h"
#include "runtime/dates.h"
#include "site/administrator_login.h"
#include "site/emoney_pages.h"
#include "site/photo_upload.h"
#include "site/seed.h"
#include "site/site_page.h"

namespace zurvafun::site {

namespace {

constexpr std::string_view kWelcome =
    R"(    <p>欢迎来到交友网站服务端组件的演示站：页面的动态部分（会员展示、搜索、资料、相册、短信、礼物、聚会、投票……）都由组件的方法生成。用下面的演示账号登录，或者先随便看看。</p>
)";

constexpr std::string_view kAccountsTop = R"(    <h3>演示账号</h3>
    <table class="bk" cellspacing="1" cellpadding="4">
      <tr class="bg_l"><td>登录名</td><td>昵称</td><td>密码</td><td>说明</td></tr>
)";

constexpr html::Fragment kAccount =
    "      "
    "<tr><td>{{user}}</td><td>{{nickname}}</td><td>{{password}}</td><td>{{standing}}</td></tr>\n";

constexpr html::Fragment kOtherMembers = R"(    </table>
    <p>其他会员 N 以 memberN@example.com 登录，密码都是 {{password}}。</p>
)";

constexpr std::string_view kListingsTop = R"(    <h3>本站功能</h3>
    <ul>
)";

constexpr html::Fragment kListing = "      <li>{{anchor}}</li>\n";

constexpr std::string_view kNoOffersYet = R"(      <li>各功能页面正在建设中，敬请期待。</li>
)";

constexpr std::string_view kListingsEnd = "    </ul>\n";

constexpr std::string_view kDevelopers = R"(    <h3>开发者页面</h3>
    <ul>
      <li><a href="/demo/messages_index.asp">组件提示信息一览（Msg、MsgOut、Msg1、zurva_error）</a></li>
    </ul>
)";

// What each demo account shows, in the order of seed::kDemoAccounts.
constexpr const char* kDemoStanding[] = {
    "女，已认证，金卡会员，1000 E币",
    "男，已认证，银卡会员，200 E币",
    "男，已锁定：登录会被拒绝",
};

void homePage(const serve::PageRegistry& pages, serve::PageContext& p) {
  zurva z;  // as every page of the site: creation takes the context and filters the input
  host::Response& out = p.Response;
  SitePage page(z, p, {.title = "首页", .cityTable = CityTable::File, .scripts = kGalleryScripts});
  const bool demo = demoSite();
  if (demo) out.Write(kWelcome);
  writeShowcaseAndSearch(z, p);
  out.Write("    <h3>会员展示</h3>\n");
  writeGallery(z, p, Variant(""), Variant(""));
  out.Write("    <h3>最新会员　" + siteAnchor(z, "/newmembers.asp", "更多…") + "</h3>\n");
  writeNewestMembers(z, p, {});
  // The demo accounts, the site's pages and the developers': fixed text and
  // links, the demo's alone (they lead to the administrator's login too).
  if (demo)
    out.Write(settingsText(
        p,
        "home page accounts and listings\n" +
            std::to_string(reinterpret_cast<std::uintptr_t>(&pages)),
        [&] {
          std::string text(kAccountsTop);
          for (size_t i = 0; i < std::size(seed::kDemoAccounts); ++i) {
            const seed::DemoAccount& a = seed::kDemoAccounts[i];
            kAccount.appendTo(
                text, {{"user", a.zurvauser},
                       {"nickname", a.nickname},
                       {"password", a.password},
                       {"standing",
                        html::trusted(i < std::size(kDemoStanding) ? kDemoStanding[i] : "")}});
          }
          kOtherMembers.appendTo(text, {{"password", seed::kMemberPassword}});
          text += kListingsTop;
          if (pages.listed().empty()) text += kNoOffersYet;
          for (const serve::PageRegistry::Listing& listing : pages.listed())
            kListing.appendTo(
                text, {{"anchor", html::trusted(siteAnchor(z, listing.link, listing.title))}});
          text += kListingsEnd;
          return text += kDevelopers;
        }));
  page.end();
}

}  // namespace

void writeShowcaseAndSearch(zurva& z, serve::PageContext& p) {
  p.Response.Write("    <table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\"><tr><td valign=\"top\">\n    ");
  writeQuickSearchBox(z, p);
  p.Response.Write("    <h3>我型我秀</h3>\n");
  writeShowcaseWidget(z, p);
  p.Response.Write("    </td><td width=\"10\"></td><td width=\"230\" valign=\"top\">\n");
  writePollBox(z, p);
  p.Response.Write("    </td></tr></table>\n");
}

// The answer to a path the site does not have, in the site's look.
void notFoundPage(serve::PageContext& p) {
  zurva z;
  p.Response.Status = 404;
  SitePage page(z, p, {.title = "页面不存在"});
  p.Response.Write("    <p>您要访问的页面不存在，可能已经删除或者地址有误。</p>\n"
                   "    <p><a href=\"/index.asp\">返回首页</a></p>\n");
  page.end();
}

std::string retryText(int seconds, std::string_view action) {
  seconds = std::max(seconds, 1);
  const std::string wait =
      seconds < 60 ? std::to_string(seconds) + "秒" : std::to_string((seconds + 59) / 60) + "分钟";
  // The minute it comes to, rounded up; with its date when that is another day.
  const double now = clockNow();
  const double at = std::ceil((now + seconds / 86400.0) * 1440 - 1e-6) / 1440;
  const std::string today = dateTimeText(now), then = dateTimeText(at);
  const std::string from =
      then.substr(0, 10) == today.substr(0, 10) ? then.substr(11, 5) : then.substr(0, 16);
  return "请在" + wait + "后（" + from + "以后）" + std::string(action) + "。";
}

namespace {

// The answer to a visitor whose requests to a limited page (the logins, the
// registration's posts) came too fast: the host sends it with the status
// 429 and Retry-After.
void tooManyRequestsPage(serve::PageContext& p, int retryAfterSeconds) {
  zurva z;
  SitePage page(z, p, {.title = "请求过于频繁"});
  static constexpr html::Fragment kRefusal =
      "    <p>您的请求过于频繁，{{when}}</p>\n"
      "    <p><a href=\"/index.asp\">返回首页</a></p>\n";
  p.Response.Write(kRefusal({{"when", html::trusted(retryText(retryAfterSeconds, "再试"))}}).str());
  page.end();
}

// The answer to a post refused for its size (the host sends it with the
// status 413 and reads nothing of the form): a picture upload gets its
// form's message, any other form a page that says what happened.
void bodyTooLargePage(serve::PageContext& p) {
  zurva z;
  if (takesPictures(p.Request.ServerVariables("SCRIPT_NAME").str()))
    return pictureNotePage(z, p, largePictureMessage(p) + "请选择一张较小的照片再上传。");
  SitePage page(z, p, {.title = "提交的内容太长"});
  page.note("您提交的内容太长，请删减后再提交。");
  page.links(
      {"<a href=\"javascript:history.back()\">返回</a>", siteAnchor(z, "/index.asp", "返回首页")});
  page.end();
}

}  // namespace

void registerHomePage(serve::PageRegistry& pages) {
  pages.add("/index.asp", [&pages](serve::PageContext& p) { homePage(pages, p); });
  pages.setNotFound(notFoundPage);
  pages.setTooManyRequests(tooManyRequestsPage);
  pages.setBodyTooLarge(bodyTooLargePage);
}

// The steps run before every page of the site, in this order: the cards that
// ran out end (now and then), then a member cookie or an administrator cookie
// whose login has ended leaves the request.
void registerSiteWideSteps(serve::PageRegistry& pages) {
  pages.addBeforeEach(sweepRunOutCards);
  pages.addBeforeEach(dropEndedMemberCookie);
  pages.addBeforeEach(dropEndedAdministratorCookie);
}

void registerPages(serve::PageRegistry& pages) {
  registerSiteWideSteps(pages);
  registerHomePage(pages);
  // Each later group of pages registers here; their listings follow on the
  // home page in this order.
  registerMemberPages(pages);
  registerMessagePages(pages);
  registerProfilePages(pages);
  registerInteractionPages(pages);
  registerSearchPages(pages);
  registerAlbumPages(pages);
  registerShowcasePages(pages);
  registerEmoneyPages(pages);
  registerFriendPages(pages);
  registerStandInPages(pages);
  registerWinkPages(pages);
  registerHealthPage(pages);
  // A page that found the database unavailable and wrote nothing (its
  // method gave the message as its result and ended the response) shows it.
  pages.setUnavailableText(std::string(kDatabaseUnavailable));
  // A write the database could not take (its disk full): nothing was lost,
  // and the site takes changes again once there is room.
  pages.setCannotWriteText(std::string(kDatabaseCannotWrite));
}

}  // namespace zurvafun::site
