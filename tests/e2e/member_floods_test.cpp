// What one visitor can pile onto the site, over real HTTP: friend requests
// of one member, registrations of one address, paid SMS while the SMS
// gateway stalls. The demo site as it ships, with its SMS gateway on a
// stand-in of the test's that can hold requests unanswered, at most two
// gateway requests waiting at once, and X-Forwarded-For believed from the
// loopback address, so that a test can stand for client addresses of its own.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/gbk.h"
#include "tests/e2e/server_fixture.h"
#include "tests/interaction/fake_gateway.h"

namespace zurvafun {
namespace {

using namespace std::chrono_literals;

class MemberFloodsE2E : public e2e::ServerSuite<MemberFloodsE2E> {
 public:
  static std::string settings() {
    nlohmann::json config = nlohmann::json::parse("{" + e2e::shippedSettings(60) + "}");
    config["application"]["zurva_sms_gateway"] = {gateway().address()};
    config["limits"]["max_outgoing_requests"] = kGatewayBound;
    config["trusted_proxies"] = {"127.0.0.1"};
    const std::string text = config.dump();
    return text.substr(1, text.size() - 2);
  }
  static constexpr const char* kReadyPath = "/login.asp";
  static constexpr int kGatewayBound = 2;

  static testing::FakeGateway& gateway() {
    static testing::FakeGateway stand_in;
    return stand_in;
  }

 protected:
  static std::string from(const std::string& address) {
    return "X-Forwarded-For: " + address + "\r\n";
  }
  static std::string cookie(const std::string& pair) { return "Cookie: " + pair + "\r\n"; }
  static bool holds(const RawResponse& r, const std::string& piece) {
    return utf8(r).find(piece) != std::string::npos;
  }
  // The member cookie of a login from `address` (the loopback's own by
  // default); "" when refused.
  static std::string logIn(const std::string& account, const std::string& password,
                           const std::string& address = "") {
    return cookiePair(
        rawPost("/chklogin.asp",
                gbkForm({{"username", account}, {"password", password}, {"log_type", "1"}}),
                (address.empty() ? "" : from(address)) + "Referer: http://127.0.0.1/login.asp\r\n")
            .setCookie("kalimo"));
  }
  static RawResponse askFriend(const std::string& member, int other) {
    return rawPost("/userid_" + std::to_string(other) + "_addfriends.html", "", cookie(member));
  }
  static std::string pendingOf(int member) {
    return query("select count(*) from Friends where senduserid=" + std::to_string(member) +
                 " and ifok=0 and ifhmd=0");
  }
};

constexpr const char* kRequestSent = "好友申请已发送";
constexpr const char* kBecameFriends = "你们已经成为好友。";
constexpr const char* kTooManyPending =
    "您已有50个好友申请在等待对方同意，请等对方回应，或在“我的好友”中撤回一些申请后再申请。";

// A member has at most 50 requests of his own waiting: requests sent at
// once beyond them are refused with a message and store nothing, however
// they race; asking back still makes friends; a withdrawn request (his
// own, on his friends page) makes room for one more.
TEST_F(MemberFloodsE2E, AMembersWaitingFriendRequestsAreBounded) {
  constexpr int kMember = 10;
  ASSERT_TRUE(execute("delete from Friends where userid in (10, 60) or senduserid in (10, 60)"));
  const std::string member = logIn("member10@example.com", "123456");
  ASSERT_FALSE(member.empty());

  // Requests to 55 members at once, from eight connections.
  std::vector<int> others;
  for (int id = 1; others.size() < 55; ++id)
    if (id != kMember) others.push_back(id);
  std::atomic<size_t> next{0};
  std::atomic<int> sent{0}, refused{0};
  std::mutex mutex;
  std::vector<std::string> other;  // the status and text of any other answer
  std::vector<std::thread> clients;
  for (int c = 0; c < 8; ++c)
    clients.emplace_back([&] {
      for (size_t i; (i = next++) < others.size();) {
        const RawResponse r = askFriend(member, others[i]);
        if (holds(r, kRequestSent)) {
          ++sent;
        } else if (holds(r, kTooManyPending)) {
          ++refused;
        } else {
          std::lock_guard lock(mutex);
          other.push_back(std::to_string(r.status) + " " + utf8(r));
        }
      }
    });
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(sent, 50);
  EXPECT_EQ(refused, 5);
  EXPECT_EQ(other, std::vector<std::string>());
  EXPECT_EQ(pendingOf(kMember), "50");

  // One more is refused, and stores nothing.
  EXPECT_TRUE(holds(askFriend(member, 59), kTooManyPending));
  EXPECT_EQ(query("select count(*) from Friends where userid=59 and senduserid=10"), "0");
  // A member who asked him first becomes his friend when he asks back.
  const std::string asker = logIn("member60@example.com", "123456");
  ASSERT_FALSE(asker.empty());
  EXPECT_TRUE(holds(askFriend(asker, kMember), kRequestSent));
  EXPECT_TRUE(holds(askFriend(member, 60), "你们已经成为好友。"));
  EXPECT_EQ(pendingOf(kMember), "50");

  // His friends page lists what he sent, each with a button that withdraws
  // it; another member cannot withdraw it.
  const std::string page = utf8(rawGet("/friends.asp", cookie(member)));
  std::smatch button;
  ASSERT_TRUE(std::regex_search(
      page, button, std::regex(R"~(action="(/friends_act_withdraw_id_([0-9]+)\.html)")~")))
      << page;
  const std::string withdraw = button[1].str(), row = button[2].str();
  EXPECT_TRUE(holds(rawPost(withdraw, "", cookie(asker)), "没有这个好友申请。"));
  EXPECT_EQ(rawPost(withdraw, "", cookie(member)).status, 302);
  EXPECT_EQ(query("select count(*) from Friends where id=" + row), "0");
  EXPECT_EQ(pendingOf(kMember), "49");
  EXPECT_TRUE(holds(askFriend(member, 59), kRequestSent));
  EXPECT_TRUE(holds(askFriend(member, 58), kTooManyPending));
  EXPECT_EQ(pendingOf(kMember), "50");
}

// Two members who ask each other at the same moment become friends: one
// request is stored and the other accepts it, whichever came first. Many
// pairs ask at once, in rounds, each pair with no row between them before.
TEST_F(MemberFloodsE2E, MembersAskingEachOtherAtOnceBecomeFriends) {
  std::vector<std::pair<int, std::string>> members;  // number and cookie; pairs side by side
  for (int id = 11; id < 60 && members.size() < 32; ++id) {
    // Each from an address of its own: one address's logins are limited.
    const std::string member = logIn("member" + std::to_string(id) + "@example.com", "123456",
                                     "198.51.100." + std::to_string(100 + id));
    if (!member.empty()) members.emplace_back(id, member);
  }
  ASSERT_EQ(members.size(), 32u);
  std::string numbers;
  for (const auto& [id, member] : members)
    numbers += (numbers.empty() ? "" : ",") + std::to_string(id);
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(execute("delete from Friends where userid in (" + numbers +
                        ") and senduserid in (" + numbers + ")"));
    std::vector<std::string> answers(members.size());
    std::atomic<bool> go{false};
    std::vector<std::thread> clients;
    for (size_t i = 0; i < members.size(); ++i)
      clients.emplace_back([&, i] {
        while (!go) std::this_thread::yield();
        const RawResponse r = askFriend(members[i].second, members[i ^ 1].first);
        answers[i] = holds(r, kRequestSent)     ? "sent"
                     : holds(r, kBecameFriends) ? "friends"
                                                : std::to_string(r.status) + " " + utf8(r);
      });
    go = true;
    for (std::thread& t : clients) t.join();
    for (size_t i = 0; i < members.size(); i += 2) {
      const std::string pair =
          std::to_string(members[i].first) + "," + std::to_string(members[i + 1].first);
      const std::string between = "select count(*) from Friends where userid in (" + pair +
                                  ") and senduserid in (" + pair + ")";
      EXPECT_EQ(query(between), "1") << "round " << round << ", members " << pair;
      EXPECT_EQ(query(between + " and ifok=1"), "1") << "round " << round << ", members " << pair;
      std::vector<std::string> both = {answers[i], answers[i + 1]};
      std::sort(both.begin(), both.end());
      EXPECT_EQ(both, (std::vector<std::string>{"friends", "sent"}))
          << "round " << round << ", members " << pair;
    }
  }
}

// One address (a household, an office, a school) registers at most five new
// members an hour, apart from its logins: showing the form is not counted,
// and neither is a post the registration refuses, so that one person's
// mistyped forms leave the next person his registration. The sixth member
// gets the page with status 429 saying when the next registration is
// possible, and is not made; the posts of one address, failed ones
// included, stop at twenty an hour. Logins of that address go on, and an
// address whose logins are used up still registers.
TEST_F(MemberFloodsE2E, RegistrationsOfOneAddressAreLimitedApartFromItsLogins) {
  const std::string address = "198.51.100.20";
  const auto registerAs = [](const std::string& account, const std::string& client) {
    const std::string nickname = "新人" + account.substr(0, account.find('@'));
    return rawPost("/reg.asp", gbkForm(e2e::registrationForm(account, nickname, "join1234", "576")),
                   from(client));
  };
  const auto members = [](const std::string& account) {
    return query("select count(*) from zurva_user where lower(zurvauser)='" + account + "'");
  };
  for (int i = 0; i < 8; ++i) ASSERT_EQ(rawGet("/reg.asp", from(address)).status, 200) << i;
  // Four mistyped forms: one the form's check refuses, three the
  // registration refuses (an e-mail address in use).
  EXPECT_TRUE(holds(rawPost("/reg.asp", "username=bad", from(address)), "会员注册"));
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(holds(registerAs("demo1@example.com", address), "注册邮箱重复！")) << i;
  for (int i = 1; i <= 5; ++i) {
    const std::string account = "flood" + std::to_string(i) + "@example.com";
    const RawResponse r = registerAs(account, address);
    ASSERT_EQ(r.status, 200) << i;
    EXPECT_NE(r.setCookie("kalimo"), "") << i;
    EXPECT_EQ(members(account), "1");
  }
  const RawResponse refused = registerAs("flood6@example.com", address);
  EXPECT_EQ(refused.status, 429);
  // Five an hour: the next one twelve minutes after the first.
  const int wait = std::atoi(refused.header("Retry-After").c_str());
  EXPECT_GT(wait, 10 * 60);
  EXPECT_LE(wait, 12 * 60);
  EXPECT_EQ(refused.setCookie("kalimo"), "");
  EXPECT_EQ(members("flood6@example.com"), "0");
  EXPECT_TRUE(std::regex_search(
      utf8(refused), std::regex("从您的网络地址注册的新会员已经达到本站的限额，请在1[12]分钟后"
                                "（[0-9-]*? ?[0-2][0-9]:[0-5][0-9]以后）再注册。")))
      << utf8(refused);
  // Above the form, which keeps what he typed.
  EXPECT_TRUE(holds(refused, "<form name=\"form1\" method=\"post\" action=\"/reg.asp\""));
  EXPECT_TRUE(holds(refused, "新人flood6"));
  EXPECT_EQ(rawGet("/reg.asp", from(address)).status, 200);
  EXPECT_FALSE(logIn("flood1@example.com", "join1234", address).empty());
  // Posts of the address, failed ones included: ten so far, twenty in all.
  for (int i = 0; i < 10; ++i)
    EXPECT_TRUE(holds(rawPost("/reg.asp", "username=bad", from(address)), "会员注册")) << i;
  const RawResponse flooded = registerAs("flood7@example.com", address);
  EXPECT_EQ(flooded.status, 429);
  EXPECT_GT(std::atoi(flooded.header("Retry-After").c_str()), 120);
  EXPECT_LE(std::atoi(flooded.header("Retry-After").c_str()), 180);
  EXPECT_TRUE(holds(flooded, "您的请求过于频繁，请在3分钟后")) << utf8(flooded);
  EXPECT_EQ(members("flood7@example.com"), "0");

  // Another address: its logins used up, it still registers; its refused
  // login gets the same page as the refused posts.
  const std::string other = "198.51.100.21";
  for (int i = 0; i < 10; ++i) EXPECT_EQ(logIn("flood1@example.com", "wrong", other), "") << i;
  const RawResponse login =
      rawPost("/chklogin.asp", "username=flood1%40example.com&password=join1234&log_type=1",
              from(other) + "Referer: http://127.0.0.1/login.asp\r\n");
  EXPECT_EQ(login.status, 429);
  EXPECT_TRUE(std::regex_search(utf8(login), std::regex("您的请求过于频繁，请在[1-6]秒后")))
      << utf8(login);
  EXPECT_EQ(registerAs("flood8@example.com", other).status, 200);
  EXPECT_EQ(members("flood8@example.com"), "1");
}

// Registrations sent at once each get a member number of their own; of
// those that share an e-mail (in any case), a nickname or an identity
// number, one is made and the others are refused with that one's message.
TEST_F(MemberFloodsE2E, RegistrationsAtOnceGetANumberEachAndOneOfAKind) {
  struct Registration {
    std::string account, nickname, idno;
    std::string answer;  // "made", a refusal's message, or what else came
  };
  std::vector<Registration> registrations;
  const auto form = [](const Registration& r) {
    auto fields = e2e::registrationForm(r.account, r.nickname, "join1234", "576");
    for (auto& [name, value] : fields)
      if (name == "IDNo" && !r.idno.empty()) value = r.idno;
    return gbkForm(fields);
  };
  for (int i = 0; i < 12; ++i)
    registrations.push_back(
        {"apart" + std::to_string(i) + "@example.com", "各自" + std::to_string(i), "", {}});
  const std::string idno = "440101199001029999";
  const char* accounts[] = {"same@example.com", "Same@example.com", "SAME@EXAMPLE.COM",
                            "same@Example.COM"};
  for (int i = 0; i < 4; ++i) {
    registrations.push_back(
        {"idno" + std::to_string(i) + "@example.com", "同证" + std::to_string(i), idno, {}});
    registrations.push_back({accounts[i], "同邮" + std::to_string(i), "", {}});
    registrations.push_back({"nick" + std::to_string(i) + "@example.com", "同名", "", {}});
  }
  std::vector<std::string> bodies;
  for (const Registration& r : registrations) bodies.push_back(form(r));
  const std::string before = query("select count(*) from zurva_user");
  std::atomic<bool> go{false};
  std::vector<std::thread> clients;
  for (size_t i = 0; i < registrations.size(); ++i)
    clients.emplace_back([&, i] {
      Registration& r = registrations[i];
      const std::string& body = bodies[i];
      while (!go) std::this_thread::yield();
      const RawResponse answer =
          rawPost("/reg.asp", body, from("203.0.113." + std::to_string(10 + i)));
      if (answer.status == 200 && !answer.setCookie("kalimo").empty())
        r.answer = "made";
      else
        for (const char* message : {"注册邮箱重复！", "昵称重复！", "身份证重复！"})
          if (holds(answer, message)) r.answer = message;
      if (r.answer.empty()) r.answer = std::to_string(answer.status) + " " + utf8(answer);
    });
  go = true;
  for (std::thread& t : clients) t.join();

  std::map<std::string, int> answers;
  for (const Registration& r : registrations) ++answers[r.answer];
  EXPECT_EQ(answers,
            (std::map<std::string, int>{
                {"made", 15}, {"注册邮箱重复！", 3}, {"昵称重复！", 3}, {"身份证重复！", 3}}));
  EXPECT_EQ(query("select count(*) from zurva_user"), std::to_string(std::stoi(before) + 15));
  EXPECT_EQ(query("select count(*) from zurva_user where lower(zurvauser)='same@example.com'"),
            "1");
  EXPECT_EQ(query("select count(*) from zurva_user where nickname||''='同名'"), "1");
  EXPECT_EQ(query("select count(*) from zurva_user where idno like '%" + idno + "%'"), "1");
}

// A burst of gifts with SMS notices far beyond the bound, posted together to
// a gateway that answers at once: each notice waits its turn, every one
// goes out and is paid, none is refused.
TEST_F(MemberFloodsE2E, ABurstOfNoticesToAGatewayThatAnswersGoesOutWhole) {
  ASSERT_TRUE(execute("update zurva_user set emoney=10000 where userid=1"));
  ASSERT_TRUE(execute("delete from emoneymx where userid=1"));
  const std::string sender = logIn("demo1@example.com", "demo123");
  ASSERT_FALSE(sender.empty());
  testing::FakeGateway& answering = gateway();
  answering.setAnswer("true");
  const size_t asked = answering.targets().size();

  constexpr int kGifts = 72;
  std::vector<RawResponse> answers(kGifts);
  std::vector<std::thread> posts;
  for (RawResponse& answer : answers)
    posts.emplace_back(
        [&] { answer = rawPost("/sendsave.asp", "to=2&id=2&ifsms=1", cookie(sender)); });
  for (std::thread& t : posts) t.join();
  int sent = 0;
  for (const RawResponse& r : answers) {
    if (holds(r, "发送礼物通知短信成功！"))
      ++sent;
    else
      ADD_FAILURE() << r.status << " " << utf8(r);
  }
  EXPECT_EQ(sent, kGifts);
  EXPECT_EQ(answering.targets().size(), asked + kGifts);
  EXPECT_EQ(query("select count(*) from emoneymx where userid=1 and b_history like '发送短信%'"),
            std::to_string(kGifts));
  EXPECT_EQ(query("select count(*) from emoneymx where userid=1 and b_history like '短信未发出%'"),
            "0");
}

// While the gateway holds its bound's worth of SMS unanswered, gifts with
// an SMS notice give up their turn once the gateway has answered nothing for
// a while (and later ones at once): the gift is sent, the notice is not and
// costs nothing, and the gateway never sees it. Every charge of the notices
// comes back with its ledger row, and the balance moves by exactly the
// ledger's rows.
TEST_F(MemberFloodsE2E, GiftsWhileTheGatewayStallsGiveUpTheirTurnAndChargeNoNotice) {
  ASSERT_TRUE(execute("update zurva_user set emoney=1000 where userid=1"));
  ASSERT_TRUE(execute("delete from emoneymx where userid=1"));
  ASSERT_TRUE(execute("delete from presentmx where senduserid=1"));
  const std::string sender = logIn("demo1@example.com", "demo123");
  ASSERT_FALSE(sender.empty());
  const auto sendGift = [&] {
    return rawPost("/sendsave.asp", "to=2&id=2&ifsms=1", cookie(sender));
  };
  const auto notSent = [](const RawResponse& r) {
    return r.status == 200 && holds(r, "已成功送出礼物") && holds(r, "礼物通知短信未能发出") &&
           holds(r, "没有收取短信费用");
  };
  const auto rows = [](const std::string& history) {
    return query("select count(*) from emoneymx where userid=1 and b_history like '" + history +
                 "%'");
  };

  testing::FakeGateway& stalled = gateway();
  const size_t asked = stalled.targets().size();
  stalled.setAnswer("hang");
  std::vector<RawResponse> heldAnswers(kGatewayBound);
  std::vector<std::thread> held;
  for (RawResponse& answer : heldAnswers) held.emplace_back([&] { answer = sendGift(); });
  for (int i = 0; i < 500 && stalled.targets().size() < asked + kGatewayBound; ++i)
    std::this_thread::sleep_for(10ms);
  ASSERT_EQ(stalled.targets().size(), asked + kGatewayBound);

  constexpr int kMore = 3;
  for (int i = 0; i < kMore; ++i) {
    const RawResponse r = sendGift();
    EXPECT_TRUE(notSent(r)) << utf8(r);
  }
  EXPECT_EQ(stalled.targets().size(), asked + kGatewayBound);
  EXPECT_EQ(rows("短信未发出"), std::to_string(kMore));

  stalled.setAnswer("true");
  stalled.releaseHeld();
  for (std::thread& t : held) t.join();
  for (const RawResponse& r : heldAnswers) EXPECT_TRUE(notSent(r)) << utf8(r);

  constexpr int kGifts = kGatewayBound + kMore;
  EXPECT_EQ(query("select count(*) from presentmx where senduserid=1"), std::to_string(kGifts));
  EXPECT_EQ(rows("发送短信"), std::to_string(kGifts));
  EXPECT_EQ(rows("短信未发出"), std::to_string(kGifts));
  EXPECT_EQ(query("select sum(b_count) from emoneymx where userid=1 and (b_history like "
                  "'发送短信%' or b_history like '短信未发出%')"),
            "0");
  const double balance = std::stod(query("select emoney from zurva_user where userid=1"));
  const double ledger = std::stod(query("select sum(b_count) from emoneymx where userid=1"));
  EXPECT_DOUBLE_EQ(1000 - balance, ledger);

  // The gateway answers again: the next notice goes out and is paid.
  const RawResponse r = sendGift();
  EXPECT_TRUE(holds(r, "发送礼物通知短信成功")) << utf8(r);
  EXPECT_EQ(rows("发送短信"), std::to_string(kGifts + 1));
  EXPECT_EQ(rows("短信未发出"), std::to_string(kGifts));
}

}  // namespace
}  // namespace zurvafun
