// The gold and silver cards over HTTP, on the demo site as it ships with a
// free silver card: a gold card is bought by the month with E币 (the charge,
// the grade, the card's end and the ledger row together), extended while it
// runs, and ends at its moment, when every copy of the member's cookie ends
// and his next login is an ordinary member's. Purchases racing for one
// member's money spend it once.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "runtime/gbk.h"
#include "tests/e2e/server_fixture.h"

namespace zurvafun {
namespace {

// The shipped site settings with the silver card's monthly price (field 12)
// set to `silverPrice`.
std::string cardSettings(const std::string& silverPrice) {
  std::string settings = e2e::shippedSettings(12);
  const std::string shipped = R"("100","50","10")";  // fields 11 to 13
  settings.replace(settings.find(shipped), shipped.size(),
                   R"("100",")" + silverPrice + R"(","10")");
  return settings + R"(, "rate_limit": {"paths": []})";
}

class CardsE2E : public e2e::ServerSuite<CardsE2E> {
 public:
  static std::string settings() { return cardSettings("0"); }
  static constexpr const char* kReadyPath = "/login.asp";

 protected:
  static RawResponse login(const std::string& account) {
    return postLogin(gbkForm({{"username", account}, {"password", "123456"}, {"log_type", "1"}}));
  }
  static std::string cookie(const std::string& pair) { return "Cookie: " + pair + "\r\n"; }
  static bool holds(const RawResponse& r, const std::string& piece) {
    return utf8(r).find(piece) != std::string::npos;
  }
  static RawResponse buy(const std::string& member, const std::string& form) {
    return rawPost("/ReadyBuy.asp", form, cookie(member));
  }
  // The text of `r` from `from` up to the next "！" or "。" (the end date a
  // message names).
  static std::string after(const RawResponse& r, const std::string& from) {
    const std::string text = utf8(r);
    const std::size_t at = text.find(from);
    if (at == std::string::npos) return "";
    const std::size_t start = at + from.size();
    return text.substr(start, std::min(text.find("！", start), text.find("。", start)) - start);
  }
  static std::string member(const std::string& id, const std::string& column) {
    return query("select " + column + " from zurva_user where userid=" + id);
  }
  static std::string ledgerSum(const std::string& id) {
    return query("select cast(coalesce(sum(b_count),0) as integer) from emoneymx where userID=" +
                 id + " and b_history like '<金卡会员>%'");
  }
};

// A member buys two months of the gold card, extends it by one, and on the
// day it runs out is an ordinary member again.
TEST_F(CardsE2E, AGoldCardIsBoughtByTheMonthExtendedAndEnds) {
  ASSERT_TRUE(execute("update zurva_user set grade=1, cardend=null, emoney=250 where userid=10"));
  std::string kalimo = cookiePair(login("member10@example.com").setCookie("kalimo"));
  ASSERT_FALSE(kalimo.empty());

  const RawResponse page = rawGet("/ReadyBuy.asp", cookie(kalimo));
  EXPECT_TRUE(holds(page, "金卡会员：每月 100 E币。")) << utf8(page);
  EXPECT_TRUE(holds(page, R"(<select name="months"><option value="1">1</option>)"));
  EXPECT_TRUE(holds(page, "银卡会员：本站不收费，长期有效。"));
  EXPECT_TRUE(holds(page, "免费升级为银卡会员"));
  EXPECT_TRUE(holds(page, "您的 E币 余额：250。"));

  // Refused, and nothing changes: months that are not 1 to 12, more months
  // than the balance pays, a card that is not one.
  for (const char* form : {"grade=3", "grade=3&months=0", "grade=3&months=13", "grade=3&months=1.5",
                           "grade=3&months=abc"})
    EXPECT_TRUE(holds(buy(kalimo, form), "请选择购买的月数：1 到 12 个月。")) << form;
  EXPECT_TRUE(holds(buy(kalimo, "grade=3&months=3"),
                    "您的 E币 余额（250）不足：3 个月的金卡会员需要 300 E币。"));
  EXPECT_TRUE(holds(buy(kalimo, "grade=4&months=1"), "请求错误！"));
  EXPECT_EQ(member("10", "grade") + "|" + member("10", "emoney") + "|" + ledgerSum("10"),
            "1|250|0");

  // Two months: charged, recorded, his grade and its end in one step; this
  // browser's cookie carries the new grade.
  const RawResponse bought = buy(kalimo, "grade=3&months=2");
  const std::string end = after(bought, "恭喜，您已升级为金卡会员，有效期至 ");
  ASSERT_EQ(end.size(), 19u) << utf8(bought);
  EXPECT_EQ(member("10", "grade") + "|" + member("10", "emoney") + "|" + ledgerSum("10"),
            "3|50|200");
  EXPECT_EQ(member("10", "cardend").substr(0, 19), end);
  EXPECT_EQ(query("select b_history from emoneymx where userID=10 order by id desc"),
            "<金卡会员>2个月，至" + end);
  kalimo = cookiePair(bought.setCookie("kalimo"));
  ASSERT_NE(kalimo.find("grade=3"), std::string::npos) << kalimo;
  const RawResponse home = rawGet("/indexw.asp", cookie(kalimo));
  EXPECT_TRUE(holds(home, "有效期至 " + end)) << utf8(home);
  EXPECT_TRUE(holds(home, "金卡会员每月 100 E币，银卡会员免费。"));

  // A free silver card is below his: nothing to do. One more month extends
  // the running card from its end.
  EXPECT_TRUE(holds(buy(kalimo, "grade=2"), "您已经是金卡会员，无需升级。"));
  EXPECT_TRUE(holds(rawGet("/ReadyBuy.asp", cookie(kalimo)), "续期金卡会员"));
  ASSERT_TRUE(execute("update zurva_user set emoney=emoney+100 where userid=10"));
  const RawResponse extended = buy(kalimo, "grade=3&months=1");
  const std::string later = after(extended, "您的金卡会员已续期至 ");
  ASSERT_EQ(later.size(), 19u) << utf8(extended);
  EXPECT_GT(later, end);
  EXPECT_EQ(later.substr(11), end.substr(11));  // the same time of day, a month on
  EXPECT_EQ(member("10", "grade") + "|" + member("10", "emoney") + "|" + ledgerSum("10"),
            "3|50|300");
  EXPECT_TRUE(extended.setCookie("kalimo").empty());  // his cookie stays as it is

  // The card runs out: his next page finds it, he is an ordinary member
  // again and every copy of his cookie ends; his next login is an ordinary
  // member's.
  const std::string version = member("10", "cookiever");
  ASSERT_TRUE(execute("update zurva_user set cardend='2020-01-01 00:00:00' where userid=10"));
  const RawResponse ended = rawGet("/indexw.asp", cookie(kalimo));
  EXPECT_FALSE(holds(ended, "欢迎您")) << utf8(ended);
  EXPECT_NE(ended.setCookie("kalimo").find("expires="), std::string::npos);
  EXPECT_EQ(member("10", "grade") + "|" + member("10", "cookiever") + "|" + member("10", "cardend"),
            "1|" + std::to_string(std::stol(version) + 1) + "|");
  kalimo = cookiePair(login("member10@example.com").setCookie("kalimo"));
  EXPECT_NE(kalimo.find("grade=1"), std::string::npos) << kalimo;
  EXPECT_TRUE(holds(rawGet("/ReadyBuy.asp", cookie(kalimo)), "升级为金卡会员"));
  EXPECT_EQ(member("10", "emoney") + "|" + ledgerSum("10"), "50|300");  // nothing given back
}

// A card that ran out while he was away ends at his login: the cookie the
// login writes carries the grade he has now.
TEST_F(CardsE2E, ALoginAfterTheCardRanOutIsAnOrdinaryMembers) {
  ASSERT_TRUE(
      execute("update zurva_user set grade=3, cardend='2020-01-01 00:00:00' where userid=11"));
  const std::string version = member("11", "cookiever");
  const std::string kalimo = cookiePair(login("member11@example.com").setCookie("kalimo"));
  EXPECT_NE(kalimo.find("grade=1"), std::string::npos) << kalimo;
  EXPECT_NE(kalimo.find("ver=" + std::to_string(std::stol(version) + 1)), std::string::npos)
      << kalimo;
  EXPECT_TRUE(holds(rawGet("/indexw.asp", cookie(kalimo)), "欢迎您"));
  EXPECT_EQ(member("11", "grade"), "1");
}

// A card priced 0 is free, as before: no charge, no ledger row, no end.
TEST_F(CardsE2E, AFreeCardCostsNothingAndHasNoEnd) {
  ASSERT_TRUE(execute("update zurva_user set grade=1, cardend=null, emoney=30 where userid=8"));
  const std::string rows = query("select count(*) from emoneymx where userID=8");
  const std::string kalimo = cookiePair(login("member8@example.com").setCookie("kalimo"));
  const RawResponse upgraded = buy(kalimo, "grade=2");
  EXPECT_TRUE(holds(upgraded, "恭喜，您已升级为银卡会员！")) << utf8(upgraded);
  EXPECT_EQ(member("8", "grade") + "|" + member("8", "emoney") + "|" + member("8", "cardend"),
            "2|30|");
  EXPECT_EQ(query("select count(*) from emoneymx where userID=8"), rows);
  const std::string renewed = cookiePair(upgraded.setCookie("kalimo"));
  // His grade without an end.
  EXPECT_TRUE(holds(rawGet("/ReadyBuy.asp", cookie(renewed)), "title=\"银卡会员\">。</p>"));
  EXPECT_TRUE(holds(buy(renewed, "grade=2"), "您已经是银卡会员，无需升级。"));
}

// One member's gold card extended a month at a time from 48 connections at
// once: exactly the months the balance pays go through, the balance never
// goes below zero, and the balance, the ledger and the card's end agree.
TEST_F(CardsE2E, RacingPurchasesOverManyConnectionsSpendTheMoneyOnce) {
  ASSERT_TRUE(execute(
      "update zurva_user set grade=3, emoney=1050, cardend='2040-01-15 12:00:00' where userid=12"));
  const std::string kalimo = cookiePair(login("member12@example.com").setCookie("kalimo"));
  ASSERT_NE(kalimo.find("grade=3"), std::string::npos) << kalimo;
  constexpr int kConnections = 48, kRequests = 200;
  std::atomic<int> next{0}, extended{0}, refused{0}, other{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kConnections; ++c) {
    clients.emplace_back([&] {
      httplib::Client client("127.0.0.1", server_->port());
      client.set_connection_timeout(5);
      client.set_read_timeout(30);
      client.set_keep_alive(true);
      const httplib::Headers headers = {{"Cookie", kalimo}, {"Origin", "http://127.0.0.1"}};
      while (next++ < kRequests) {
        const auto r = client.Post("/ReadyBuy.asp", headers, "grade=3&months=1",
                                   "application/x-www-form-urlencoded");
        const std::string body = r ? gbk::toUtf8(r->body) : "";
        if (r && r->status == 200 && body.find("您的金卡会员已续期至") != std::string::npos)
          ++extended;
        else if (r && r->status == 200 && body.find("不足") != std::string::npos)
          ++refused;
        else
          ++other;
      }
    });
  }
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(other, 0);
  EXPECT_EQ(extended, 10);
  EXPECT_EQ(refused, kRequests - 10);
  EXPECT_EQ(member("12", "emoney"), "50");
  EXPECT_EQ(ledgerSum("12"), "1000");
  EXPECT_EQ(query("select count(*) from emoneymx where userID=12 and b_history like '<金卡会员>%'"),
            "10");
  EXPECT_EQ(member("12", "cardend").substr(0, 19), "2040-11-15 12:00:00");
}

}  // namespace
}  // namespace zurvafun
