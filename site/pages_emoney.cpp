#include "site/emoney_pages.h"

#include <optional>
#include <string>

#include "accounts/member_logins.h"
#include "db/db.h"
#include "framework/form_keys.h"
#include "framework/html.h"
#include "framework/numbers.h"
#include "framework/sql.h"
#include "framework/viewer.h"
#include "framework/zurva.h"
#include "interaction/balance.h"
#include "runtime/dates.h"
#include "runtime/text.h"
#include "site/pages_showcase.h"
#include "site/profile_pages.h"
#include "site/site_page.h"
#include "site/site_post.h"

namespace zurvafun::site {

namespace {

// The longest note of a credit or debit, in characters.
constexpr long kNoteLength = 40;
// The largest amount one credit or debit moves.
constexpr double kLargestAmount = 1000000;

// ------------------------------------------------------------------ the ledger

constexpr html::Fragment kLedgerRow =
    "      <tr><td>{{time}}</td><td class=\"{{css}}\">{{change}}</td><td>{{text}}</td></tr>\n";

// The change of the balance that a ledger amount stands for: its sign
// turned, "+" in front of money in.
std::string signedChange(const Variant& taken) {
  const Variant change = CCur(0) - CCur(taken.isNull() ? Variant(0) : taken);
  return (gt(change, Variant(0)) ? "+" : "") + change.str();
}

// ------------------------------------------------------------------ the administrator's credit and
// debit

constexpr html::Fragment kEmoneyForm =
    R"(<form class="emoneyform" method="post" action="/admin/emoney.asp"><input type="hidden" name="userid" value="{{userid}}">)"
    R"(<input type="hidden" name="back" value="{{back}}"><label>数额 <input type="text" name="amount" size="6"></label>)"
    R"( <label>说明 <input type="text" name="note" size="10" maxlength="40" placeholder="可不填"></label>)"
    R"( <button type="submit" name="action" value="credit">充值</button>)"
    R"( <button type="submit" name="action" value="debit">扣除</button></form>)";

// A posted amount of E币: a sum of money above 0 and at most the largest.
std::optional<Variant> amountOf(const Variant& posted) {
  const std::optional<Variant> amount = numbers::money(posted);
  if (!amount || !gt(*amount, Variant(0)) || gt(*amount, Variant(kLargestAmount)))
    return std::nullopt;
  return amount;
}

// "/admin/emoney.asp": credits or debits one member's balance with a ledger
// row that names the administrator, in one transaction. A debit never takes
// the balance below zero.
void creditPage(serve::PageContext& p) {
  zurva z;
  requireSitePost(z, p);
  requireAdministrator(z, p);
  const Viewer viewer(p.Request);
  const std::string back = administratorPage(p.Request.Form("back"));
  const std::optional<std::int32_t> userid = numbers::digits(p.Request.Form("userid"));
  const bool credit = eq(p.Request.Form("action"), "credit");
  if (!userid || *userid <= 0 || (!credit && !eq(p.Request.Form("action"), "debit")))
    endWith(z, p, "请求错误！", back, 1);
  const std::optional<Variant> amount = amountOf(p.Request.Form("amount"));
  if (!amount) endWith(z, p, "请填写 E币 数额：大于 0 的数，最多两位小数。", back, 1);
  const std::string note = Trim(p.Request.Form("note").str());
  if (Len(note) > kNoteLength)
    endWith(z, p, "说明不能超过" + std::to_string(kNoteLength) + "个字。", back, 1);

  db::Connection conn = openDatabase(p);
  if (!interaction::balanceOf(conn, *userid)) endWith(z, p, "没有这个会员。", back, 1);
  const std::string history = "管理员" + viewer.admin("admin_name").str() +
                              (credit ? "充值" : "扣除") + (note.empty() ? "" : "：" + note);
  bool moved = false;
  conn.transaction([&] {
    if (credit) {
      conn.ExecuteAction(
          sql::statement("update zurva_user set emoney=isnull(emoney,0)+{} where userid={}",
                         sql::money(*amount), *userid));
      moved = true;
    } else {
      moved = interaction::charge(conn, *userid, *amount);
    }
    if (!moved) return;
    z.loveb_add(long(*userid), credit ? CCur(0) - *amount : *amount, history, p.SqlLocalName,
                p.SqlUserName, p.SqlPassword, p.SqlDatabaseName);
    // A ledger row that could not be written ends the request: nothing stays.
    if (p.Response.ended()) raiseRequestEnd();
  });
  const Variant balance = *interaction::balanceOf(conn, *userid);
  if (!moved)
    endWith(z, p,
            "会员 " + std::to_string(*userid) + " 的 E币 余额（" + balance.str() +
                "）不足，不能扣除 " + amount->str() + "。",
            back, 1);
  endWith(z, p,
          "已为会员 " + std::to_string(*userid) + (credit ? " 充值 " : " 扣除 ") + amount->str() +
              " E币，余额 " + balance.str() + "。",
          back, 1);
}

// ------------------------------------------------------------------ how to get E币

constexpr html::Fragment kTopUp =
    R"(    <p>您的 E币 余额：<b>{{balance}}</b>。E币 用于赠送礼物、发送礼物通知短信和购买我型我秀。</p>
    <p>{{site}}没有接入在线支付，不能在这里付款充值。E币 由管理员为会员充值：管理员登录管理页面后，在“会员列表”中找到会员，在他的那一行填写数额，点击“充值”。请联系管理员（{{mail}}）为您充值{{demoAdministrator}}。</p>
    <p>{{history}}　{{upgrade}}　{{home}}</p>
)";

void topUpPage(serve::PageContext& p) {
  memberPage(p, {.title = "E币充值"}, [&](zurva& z, std::int32_t me, db::Connection& conn) {
    const std::optional<Variant> balance = interaction::balanceOf(conn, me);
    const std::string mail = siteSetting(p, 2).value_or("");
    SitePage page(z, p, {.title = "E币充值"});
    p.Response.Write(
        kTopUp({{"balance", balance ? *balance : Variant(0)},
                {"site", demoSite() ? "演示站" : "本站"},
                {"mail", mail.empty() ? std::string("管理员") : mail},
                {"demoAdministrator", demoSite() ? "；演示站的管理员账号见首页" : ""},
                {"history", html::trusted(siteAnchor(z, "/History.asp", "E币收支记录"))},
                {"upgrade", html::trusted(siteAnchor(z, "/ReadyBuy.asp", "升级为银卡、金卡会员"))},
                {"home", html::trusted(siteAnchor(z, "/indexw.asp", "会员中心"))}})
            .str());
    page.end();
  });
}

// ------------------------------------------------------------------ the upgrade

// A card a member buys by the month at the price of a field of the site
// settings. A price of 0 makes it free and without an end; one that is not a
// sum of money keeps it from being sold.
struct Card {
  int grade;
  std::string_view name;
  long priceField;
};
constexpr Card kCards[] = {{2, "银卡会员", 12}, {3, "金卡会员", 11}};

// A purchase buys whole months, at most this many at once.
constexpr std::int32_t kMostMonths = 12;

constexpr std::string_view kCardsText =
    "金卡、银卡会员可以查看更多会员资料、使用更多搜索条件、赠言和发送礼物通知短信，购买礼物享受五折"
    "。";

// The monthly price of `card`, or std::nullopt when the site settings do not
// give it as a sum of money.
std::optional<Variant> monthlyPrice(const serve::PageContext& p, const Card& card) {
  const std::optional<std::string> field = siteSetting(p, card.priceField);
  if (!field) return std::nullopt;
  return numbers::money(Variant(*field));
}

bool isFree(const Variant& price) { return !gt(price, Variant(0)); }

// The member's grade, the end of his card and his balance.
sql::Statement cardSelect(std::int32_t userid) {
  return sql::statement(
      "select isnull(grade,1),cardend,isnull(emoney,0) from zurva_user where "
      "userid={}",
      userid);
}

// A card's end as the pages show it.
std::string endText(const Variant& end) { return dateTimeText(dateSerialOf(end)); }

// The card `card` as the member of grade `grade` whose card ends at
// `cardend` (Null: no end) may buy it now.
enum class Offer { Buy, Extend, Had };
Offer offerOf(const Card& card, const Variant& price, double grade, const Variant& cardend) {
  if (grade < card.grade) return Offer::Buy;
  if (grade == card.grade && !cardend.isNull() && !isFree(price)) return Offer::Extend;
  return Offer::Had;
}

// What the purchase changed: the card's end ("" for a free card), whether
// it extended a running card, and the member's new cookie number when his
// grade rose.
struct Bought {
  std::string end;
  bool extended = false;
  std::optional<std::int64_t> version;
};

// Buys member `me` the card and months the POST chose: the check of his
// balance, the charge, the grade and the card's end and the ledger row in
// one transaction. Its message ends the request.
[[noreturn]] void upgrade(zurva& z, serve::PageContext& p, db::Connection& conn, std::int32_t me) {
  const std::optional<std::int32_t> chosen = numbers::digits(p.Request("grade"));
  const Card* card = nullptr;
  for (const Card& c : kCards)
    if (chosen == c.grade) card = &c;
  if (!card) endWith(z, p, "请求错误！", "-1", 1);
  const std::string name(card->name);
  const std::optional<Variant> price = monthlyPrice(p, *card);
  if (!price) endWith(z, p, "本站暂不出售" + name + "。", "/ReadyBuy.asp", 1);
  const bool free = isFree(*price);
  std::int32_t months = 0;
  if (!free) {
    const std::optional<std::int32_t> asked = numbers::digits(p.Request.Form("months"));
    if (!asked || *asked < 1 || *asked > kMostMonths)
      endWith(z, p, "请选择购买的月数：1 到 " + std::to_string(kMostMonths) + " 个月。",
              "/ReadyBuy.asp", 1);
    months = *asked;
  }
  const Variant cost = CCur(*price * Variant(months));

  Bought bought;
  conn.transaction([&] {
    // The form's one-time key is used up with the purchase (see form_keys.h):
    // the same form posted again is told it was done, and charges nothing.
    const std::string_view refused =
        form_keys::messageOf(form_keys::use(conn, p.Request.Form(form_keys::kField), me));
    if (!refused.empty()) endWith(z, p, std::string(refused), "/ReadyBuy.asp", 1);
    // Read in the transaction: the row stays as read until it ends.
    db::Recordset row = conn.Execute(cardSelect(me));
    if (row.eof()) endWith(z, p, "非法操作", "-2", 2);
    Variant grade = row(0), cardend = row(1);
    if (logins::cardRanOut(cardend)) {
      logins::endRunOutCard(conn, me);
      grade = 1;
      cardend = Variant::null();
    }
    const Offer offer = offerOf(*card, *price, toNumber(grade), cardend);
    if (offer == Offer::Had)
      endWith(z, p, "您已经是" + std::string(z.dj1(grade).str()) + "，无需升级。", "/ReadyBuy.asp",
              1);
    bought.extended = offer == Offer::Extend;
    if (!free) {
      bought.end = endText(DateAdd("m", months, bought.extended ? cardend : Now()));
      // The charge holds only while the balance covers it.
      if (!interaction::charge(conn, me, cost))
        endWith(z, p,
                "您的 E币 余额（" + CCur(row(2)).str() + "）不足：" + std::to_string(months) +
                    " 个月的" + name + "需要 " + cost.str() + " E币。",
                "/ReadyBuy.asp", 1);
    }
    if (bought.extended) {
      conn.ExecuteAction(sql::statement("update zurva_user set cardend='{}' where userid={}",
                                        sql::text(bought.end), me));
    } else {
      // Every other copy of his member cookie, which carries the old grade,
      // ends; this browser gets the new grade and number and stays logged in
      // (and his remembered login stays).
      bought.version = logins::changeStanding(
          conn, me, {.grade = card->grade, .cardEnd = bought.end}, logins::ChangedBy::Member);
      if (!bought.version) endWith(z, p, "请求错误！", "/ReadyBuy.asp", 1);
    }
    if (free) return;
    z.loveb_add(long(me), cost, "<" + name + ">" + std::to_string(months) + "个月，至" + bought.end,
                p.SqlLocalName, p.SqlUserName, p.SqlPassword, p.SqlDatabaseName);
    // A ledger row that could not be written ends the request: nothing stays.
    if (p.Response.ended()) raiseRequestEnd();
  });
  if (bought.version) {
    host::ResponseCookie& kalimo = p.Response.Cookies(kMemberCookie);
    kalimo.Path = "/";
    kalimo("grade") = card->grade;
    kalimo(logins::kCookieNumber) = Variant(static_cast<long long>(*bought.version));
    refreshShowcaseList(p, true);
  }
  if (bought.extended)
    endWith(z, p, "您的" + name + "已续期至 " + bought.end + "。", "/indexw.asp", 1);
  endWith(z, p, "恭喜，您已升级为" + name + (free ? "" : "，有效期至 " + bought.end) + "！",
          "/indexw.asp", 1);
}

constexpr html::Fragment kMonthsForm =
    R"(<form class="cardform" method="post" action="{{action}}"><input type="hidden" name="grade" value="{{grade}}">)"
    R"({{key}}<select name="months">{{months}}</select> 个月 <button type="submit">{{text}}</button></form>)";
constexpr html::Fragment kMonthOption = R"(<option value="{{n}}">{{n}}</option>)";

// The form that buys or extends `card` for a number of months, with its
// one-time key `key` (a hidden input).
std::string monthsForm(zurva& z, const Card& card, std::string_view text, const std::string& key) {
  std::string months;
  for (std::int32_t n = 1; n <= kMostMonths; ++n) kMonthOption.appendTo(months, {{"n", n}});
  return kMonthsForm({{"action", siteLink(z, "/ReadyBuy.asp")},
                      {"grade", card.grade},
                      {"key", html::trusted(key)},
                      {"months", html::trusted(months)},
                      {"text", html::trusted(text)}})
      .str();
}

// The member's grade `grade` (a card bought ends at `cardend`), then each
// card with its price and what he may do with it.
void cardsPage(zurva& z, serve::PageContext& p, db::Connection& conn, std::int32_t me,
               const Variant& grade, const Variant& cardend, const Variant& balance) {
  // The page's forms share one key: whichever is posted first uses it.
  const std::string key = form_keys::newHiddenInput(conn, me);
  SitePage page(z, p, {.title = "会员升级"});
  page.note(std::string(kCardsText));
  p.Response.Write("    <p>" + cardStatus(z, grade, cardend) + "</p>\n    <ul class=\"cards\">\n");
  for (const Card& c : kCards) {
    const std::string name(c.name);
    const std::optional<Variant> price = monthlyPrice(p, c);
    std::string line = name + "：";
    if (!price) {
      line += "本站暂不出售。";
    } else if (isFree(*price)) {
      line += "本站不收费，长期有效。";
      if (offerOf(c, *price, toNumber(grade), cardend) == Offer::Buy)
        line += postButton(z, "/ReadyBuy.asp?grade=" + std::to_string(c.grade), "免费升级为" + name,
                           {}, key);
    } else {
      line += "每月 " + price->str() + " E币。";
      switch (offerOf(c, *price, toNumber(grade), cardend)) {
        case Offer::Buy:
          // A card of a lower grade that runs ends with the upgrade.
          if (!cardend.isNull()) line += "升级后从今天起计算，原有会员卡的剩余时间不再保留。";
          line += monthsForm(z, c, "升级为" + name, key);
          break;
        case Offer::Extend: line += monthsForm(z, c, "续期" + name, key); break;
        case Offer::Had: break;
      }
    }
    p.Response.Write("      <li>" + line + "</li>\n");
  }
  p.Response.Write("    </ul>\n    <p>您的 E币 余额：" + CCur(balance).str() + "。" +
                   siteAnchor(z, "/chongzhi.asp", "E币充值") + "　" +
                   siteAnchor(z, "/indexw.asp", "会员中心") + "</p>\n");
  page.end();
}

// "/ReadyBuy.asp": the member's grade and the cards with their prices; a
// POST of `grade` (2 or 3) and `months` buys or extends one.
void upgradePage(serve::PageContext& p) {
  memberPage(p, {.title = "会员升级"},
             [&](zurva& z, std::int32_t me, db::Connection& conn, bool upgrading) {
               if (upgrading) upgrade(z, p, conn, me);
               db::Recordset row = conn.Execute(cardSelect(me));
               if (row.eof()) endWith(z, p, "非法操作", "-2", 2);
               cardsPage(z, p, conn, me, row(0), row(1), row(2));
             });
}

}  // namespace

sql::Statement ledgerSelect(std::int32_t userid, long limit) {
  return sql::statement(
      "select top {} b_time,b_count,b_history from emoneymx where userID={} order by id desc",
      limit, userid);
}

std::string ledgerRows(db::Connection& conn, std::int32_t userid, long limit) {
  std::string rows;
  for (db::Recordset rs = conn.Execute(ledgerSelect(userid, limit)); !rs.eof(); rs.MoveNext()) {
    const std::string change = signedChange(rs(1));
    kLedgerRow.appendTo(rows, {{"time", rs(0)},
                               {"css", change.starts_with('-') ? "moneyout" : "moneyin"},
                               {"change", change},
                               {"text", rs(2)}});
  }
  return rows;
}

std::string emoneyForm(long userid, std::string_view back) {
  return kEmoneyForm({{"userid", userid}, {"back", back}}).str();
}

std::string cardStatus(zurva& z, const Variant& grade, const Variant& cardend) {
  std::string status = "您现在是：" + gradeBadge(z, grade);
  if (!cardend.isNull() && !cardend.isEmpty()) status += "，有效期至 " + endText(cardend);
  return status + "。";
}

std::string cardPrices(const serve::PageContext& p) {
  std::string prices;
  for (auto c = std::rbegin(kCards); c != std::rend(kCards); ++c) {
    const std::optional<Variant> price = monthlyPrice(p, *c);
    if (!price) continue;
    prices += (prices.empty() ? "" : "，") + std::string(c->name) +
              (isFree(*price) ? std::string("免费") : "每月 " + price->str() + " E币");
  }
  return prices.empty() ? prices : prices + "。";
}

void registerEmoneyPages(serve::PageRegistry& pages) {
  pages.add("/admin/emoney.asp", creditPage);
  pages.add("/chongzhi.asp", topUpPage);
  pages.add("/ReadyBuy.asp", upgradePage);
  pages.alias("/payment/readybuy.asp", "/ReadyBuy.asp");
}

}  // namespace zurvafun::site
