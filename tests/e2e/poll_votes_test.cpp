// The poll's votes live in the site's database: two instances on one
// database server count the same votes and take a member's vote once
// between them, and a restart keeps every vote, on the server as on the
// embedded file. The suite runs its own servers: on the database server two
// instances of one site (one database, one secrets file), on the embedded
// file one server whose data folder outlives it.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/gbk.h"
#include "tests/e2e/server_fixture.h"
#include "tests/support_db.h"

namespace zurvafun {
namespace {

namespace fs = std::filesystem;

class PollVotesE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    shared_ = fs::temp_directory_path() / ("zurva-poll-votes-" + std::to_string(::getpid()));
    fs::create_directories(shared_ / "data");
    std::ofstream(shared_ / "secrets.json")
        << R"({"cookie_secret": "the poll suite's secret", "administrator": {"name": "boss", "password": "pw1"}})";
    settings_ = R"("worker_threads": 8,
      "rate_limit": {"paths": []},
      "secrets_file": ")" +
                (shared_ / "secrets.json").string() + R"(",
      "application": {"zurva_skinbase_info": ["默认风格##/skins/default/##css.css##760##1"]},
      )";
    if (const db::ServerConfig* pg = testing::testPostgres()) {
      database_ = "zv" + std::to_string(::getpid()) + "_db";
      settings_ +=
          R"("connection": {"SqlLocalName": "ZVPG", "SqlUserName": "web", "SqlPassword": "pw",
                     "SqlDatabaseName": ")" +
          database_ + R"("},
      "database": {"demo_members": 12, "servers": [{"name": "ZVPG", "host": ")" +
          pg->host + R"(", "port": )" + std::to_string(pg->port) + R"(, "sslmode": "disable"}]})";
    } else {
      // The data folder of the suite, which the server's own folder does not hold.
      settings_ += R"("database": {"demo_members": 12},
      "data_folder": ")" +
                   (shared_ / "data").string() + R"(")";
    }
    // The first instance makes and seeds the database; the second starts on it.
    for (int i = 0; i < (testing::testPostgres() ? 2 : 1); ++i)
      if (!start(i)) return;
  }
  static void TearDownTestSuite() {
    for (auto& server : servers_)
      if (server) server->stop();
    servers_.clear();
    if (const db::ServerConfig* pg = testing::testPostgres(); pg && !database_.empty()) {
      if (PGconn* conn = e2e::ServerProcess::connectTo("postgres")) {
        PQclear(
            PQexec(conn, ("DROP DATABASE IF EXISTS \"" + database_ + "\" WITH (FORCE)").c_str()));
        PQfinish(conn);
      }
    }
    if (!shared_.empty()) fs::remove_all(shared_);
  }
  void SetUp() override { ASSERT_TRUE(startError_.empty()) << startError_; }

  // Starts instance `i` (again); false with startError_ set when it fails.
  static bool start(int i) {
    if (servers_.size() <= size_t(i)) servers_.resize(size_t(i) + 1);
    servers_[size_t(i)] = std::make_unique<e2e::ServerProcess>();
    return servers_[size_t(i)]->start(settings_, "/login.asp", startError_);
  }
  // Stops instance `i` and starts it anew on the same database.
  static bool restart(int i) {
    servers_.at(size_t(i))->stop();
    return start(i);
  }

  static std::string send(int instance, const std::string& request) {
    return e2e::exchangeWith(servers_.at(size_t(instance))->port(), request);
  }
  static std::string post(int instance, const std::string& path, const std::string& form,
                          const std::string& headers) {
    return send(instance, "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                              headers + "Content-Type: application/x-www-form-urlencoded\r\n" +
                              "Content-Length: " + std::to_string(form.size()) + "\r\n\r\n" + form);
  }
  // The "name=value" of the cookie `name` an answer sets ("" when none).
  static std::string cookieSet(const std::string& reply, const std::string& name) {
    const size_t at = reply.find("\r\nSet-Cookie: " + name + "=");
    if (at == std::string::npos || at > reply.find("\r\n\r\n")) return "";
    const size_t from = at + 14;
    return reply.substr(from, reply.find_first_of(";\r", from) - from);
  }
  static std::string logIn(int instance, const std::string& account, const std::string& password) {
    return cookieSet(
        post(instance, "/chklogin.asp",
             "username=" + gbk::urlEncode(account) + "&password=" + password + "&log_type=1",
             "Referer: http://127.0.0.1/login.html\r\n"),
        "kalimo");
  }
  // A vote for option `option` through `instance` with `cookies`: the whole answer.
  static std::string vote(int instance, const std::string& cookies, int option = 1) {
    return gbk::toUtf8(post(
        instance, "/vote.asp", "Options=" + std::to_string(option),
        "Origin: http://127.0.0.1\r\n" + (cookies.empty() ? "" : "Cookie: " + cookies + "\r\n")));
  }
  static bool counted(const std::string& answer) {
    return answer.find("感谢您的投票！") != std::string::npos;
  }
  static bool refused(const std::string& answer) {
    return answer.find("您已经投过票了") != std::string::npos;
  }
  // The votes of option 1 (线下聚会), or of option 4 (兴趣活动), on the
  // results page of `instance` (-1 when not shown).
  static int votes(int instance, int option = 1) {
    const std::regex line(option == 1 ? R"(1\.线下聚会</td><td>([0-9]+) 票)"
                                      : R"(4\.兴趣活动</td><td>([0-9]+) 票)");
    const std::string page = gbk::toUtf8(
        send(instance,
             "GET /vote.asp?stype=view HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"));
    std::smatch m;
    return std::regex_search(page, m, line) ? std::stoi(m[1].str()) : -1;
  }

  inline static std::vector<std::unique_ptr<e2e::ServerProcess>> servers_;
  inline static std::string settings_, startError_, database_;
  inline static fs::path shared_;
};

// A member's vote through one instance is refused through the other, and
// both show the same count; so do guests' votes.
TEST_F(PollVotesE2E, TwoInstancesCountOneVoteAMember) {
  if (!testing::testPostgres()) GTEST_SKIP() << "two instances share a database server";
  const std::string member = logIn(0, "demo2@example.com", "demo456");
  ASSERT_FALSE(member.empty());
  const int before = votes(0);
  ASSERT_GE(before, 0);
  EXPECT_EQ(votes(1), before);

  EXPECT_TRUE(counted(vote(0, member)));
  for (int i : {1, 0}) EXPECT_TRUE(refused(vote(i, member))) << "instance " << i;
  EXPECT_EQ(votes(0), before + 1);
  EXPECT_EQ(votes(1), before + 1);

  // A guest's vote through the second instance shows on the first, and his
  // browser's cookie refuses his next vote through either.
  const std::string answer = post(1, "/vote.asp", "Options=1", "Origin: http://127.0.0.1\r\n");
  EXPECT_TRUE(counted(gbk::toUtf8(answer)));
  const std::string browser = cookieSet(answer, "zurva_vote");
  ASSERT_FALSE(browser.empty());
  EXPECT_TRUE(refused(vote(0, browser)));
  EXPECT_EQ(votes(0), before + 2);
  EXPECT_EQ(votes(1), before + 2);
}

// A restart of the server keeps every vote and every member's vote: on the
// database server as on the embedded file.
TEST_F(PollVotesE2E, ARestartKeepsTheVotes) {
  const std::string member = logIn(0, "demo1@example.com", "demo123");
  ASSERT_FALSE(member.empty());
  const int before = votes(0);
  ASSERT_GE(before, 0);
  EXPECT_TRUE(counted(vote(0, member)));
  EXPECT_TRUE(counted(vote(0, "")));  // a guest
  EXPECT_EQ(votes(0), before + 2);

  ASSERT_TRUE(restart(0)) << startError_;
  EXPECT_EQ(votes(0), before + 2);
  // The member's cookie outlives the restart (one secret); his vote stands.
  EXPECT_TRUE(refused(vote(0, member)));
  EXPECT_TRUE(refused(vote(0, logIn(0, "demo1@example.com", "demo123"))));
  EXPECT_EQ(votes(0), before + 2);
  // Another member still votes.
  EXPECT_TRUE(counted(vote(0, logIn(0, "member5@example.com", "123456"))));
  EXPECT_EQ(votes(0), before + 3);
}

// Votes racing for one poll over every instance, for an option nobody has
// voted for yet: one member's are counted once, each guest's once, and
// none fails.
TEST_F(PollVotesE2E, RacingVotesAreEachCountedOnce) {
  const std::string member = logIn(0, "member6@example.com", "123456");
  ASSERT_FALSE(member.empty());
  const int before = votes(0, 4);
  ASSERT_GE(before, 0);
  constexpr int kEach = 12;
  std::atomic<int> memberCounted{0}, memberRefused{0}, guestsCounted{0}, other{0};
  std::vector<std::thread> browsers;
  for (int b = 0; b < 2 * kEach; ++b) {
    browsers.emplace_back([&, b] {
      const bool asMember = b % 2 == 0;
      const std::string answer = vote(b % int(servers_.size()), asMember ? member : "", 4);
      if (asMember && counted(answer))
        ++memberCounted;
      else if (asMember && refused(answer))
        ++memberRefused;
      else if (!asMember && counted(answer))
        ++guestsCounted;
      else
        ++other;
    });
  }
  for (std::thread& t : browsers) t.join();
  EXPECT_EQ(memberCounted, 1);
  EXPECT_EQ(memberRefused, kEach - 1);
  EXPECT_EQ(guestsCounted, kEach);
  EXPECT_EQ(other, 0);
  for (int i = 0; i < int(servers_.size()); ++i)
    EXPECT_EQ(votes(i, 4), before + 1 + kEach) << "instance " << i;
}

}  // namespace
}  // namespace zurvafun
