// zurva-serve on a PostgreSQL cluster of its own that the tests restart,
// stop and freeze: a pool smaller than the workers serves every request; a
// restart between two requests breaks neither; a database that is away
// answers 503 with the component's message and Retry-After, and so does the
// health page until it is back; a stalled server holds no request past the
// statement bound, and a gift caught in the stall charges nothing.
//
// The cluster is started by the ctest fixture step faults.cluster.start
// (scripts/postgres.sh), which names it in ZURVA_TEST_FAULT_POSTGRES
// ("folder:port"); without it the tests are skipped.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/gbk.h"
#include "tests/e2e/server_fixture.h"

namespace zurvafun {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The cluster of these tests.
class FaultCluster {
 public:
  static const FaultCluster* get() {
    static const std::unique_ptr<FaultCluster> cluster = []() -> std::unique_ptr<FaultCluster> {
      const char* where = std::getenv("ZURVA_TEST_FAULT_POSTGRES");
      if (!where || !*where) return nullptr;
      const std::string text = where;
      const size_t colon = text.rfind(':');
      if (colon == std::string::npos) return nullptr;
      auto c = std::make_unique<FaultCluster>();
      c->dir = text.substr(0, colon);
      c->port = std::atoi(text.c_str() + colon + 1);
      return c;
    }();
    return cluster.get();
  }

  // Runs a function of scripts/postgres.sh on the cluster.
  bool script(const std::string& call) const {
    const std::string command =
        "bash -c \"source '" ZURVA_SOURCE_DIR "/scripts/postgres.sh' && " + call + " '" + dir +
        "'" + (call == "pg_start" ? " " + std::to_string(port) + " throwaway" : "") +
        "\" >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
  }
  bool stop() const { return script("pg_stop"); }
  bool start() const { return script("pg_start"); }
  // Stops the server as `mode` says: "fast" or "immediate" (pg_ctl's modes),
  // or "kill" (the postmaster killed, its children left to notice it).
  bool stopAs(const std::string& mode) const {
    if (mode == "kill") {
      std::ifstream pidFile(dir + "/data/postmaster.pid");
      pid_t postmaster = 0;
      pidFile >> postmaster;
      return postmaster > 0 && ::kill(postmaster, SIGKILL) == 0;
    }
    const std::string command =
        "bash -c \"source '" ZURVA_SOURCE_DIR
        "/scripts/postgres.sh' && pg_as_owner \\\"\\$pg_bin/pg_ctl\\\" -D '" +
        dir + "/data' -m " + mode + " -w stop\" >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
  }
  // Starts it again after stopAs: the children of a killed postmaster may
  // still hold its memory for a moment, and the start is tried again.
  bool startAgain() const {
    for (int tries = 0; tries < 100; ++tries) {
      if (start()) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  // Stops (SIGSTOP) or resumes (SIGCONT) every process of the server, as a
  // machine that stalls would: the postmaster and all its children.
  void signalAll(int signal) const {
    std::ifstream pidFile(dir + "/data/postmaster.pid");
    pid_t postmaster = 0;
    pidFile >> postmaster;
    if (postmaster <= 0) return;
    std::vector<pid_t> children;
    for (const fs::directory_entry& e : fs::directory_iterator("/proc")) {
      const std::string name = e.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream stat(e.path() / "stat");
      std::string line;
      std::getline(stat, line);
      // "pid (name) state ppid …": the name may hold blanks.
      const size_t close = line.rfind(')');
      if (close == std::string::npos) continue;
      char state = 0;
      pid_t parent = 0;
      std::istringstream(line.substr(close + 1)) >> state >> parent;
      if (parent == postmaster) children.push_back(pid_t(std::stol(name)));
    }
    if (signal == SIGSTOP) ::kill(postmaster, signal);
    for (pid_t child : children) ::kill(child, signal);
    if (signal != SIGSTOP) ::kill(postmaster, signal);
  }

  // A connection to `database` with the site's login.
  PGconn* connect(const std::string& database) const {
    const std::string p = std::to_string(port);
    const char* keys[] = {"host", "port", "dbname", "user", "password", nullptr};
    const char* values[] = {dir.c_str(), p.c_str(), database.c_str(), "web", "pw", nullptr};
    PGconn* conn = PQconnectdbParams(keys, values, 0);
    if (PQstatus(conn) == CONNECTION_OK) return conn;
    PQfinish(conn);
    return nullptr;
  }

  std::string dir;
  int port = 0;
};

// The first field of a query ("" when none or failed).
std::string valueOf(PGconn* conn, const std::string& sql) {
  PGresult* r = PQexec(conn, sql.c_str());
  std::string value =
      PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : "";
  PQclear(r);
  return value;
}

// Asks `sql` until it gives `value`, for `most` at most.
void askUntil(PGconn* conn, const std::string& sql, const std::string& value,
              std::chrono::milliseconds most) {
  const auto until = std::chrono::steady_clock::now() + most;
  while (valueOf(conn, sql) != value && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(10ms);
}

// The other server processes of the connection's database.
const std::string kOthers =
    "pg_stat_activity where datname = current_database() and pid <> pg_backend_pid()";

class DatabaseFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    cluster_ = FaultCluster::get();
    if (!cluster_) GTEST_SKIP() << "no cluster of their own (ZURVA_TEST_FAULT_POSTGRES)";
  }
  void TearDown() override {
    if (cluster_) {
      cluster_->signalAll(SIGCONT);
      cluster_->start();  // for the next test, whatever this one left
    }
    if (server_) server_->stop();
  }

  // Starts a server on a database of its own on the cluster, with the
  // database settings `database` added to its "database" object.
  void startServer(const std::string& database, const std::string& more = "") {
    static int made = 0;
    database_ = "zf" + std::to_string(::getpid()) + "_" + std::to_string(++made) + "_db";
    // The site's settings as it ships them, the SMS gateway where nothing
    // answers.
    std::ifstream shipped(ZURVA_SOURCE_DIR "/config/zurva-serve.json");
    nlohmann::json application = nlohmann::json::parse(shipped)["application"];
    application["zurva_sms_gateway"] = {"http://127.0.0.1:9/sms?mobile={mobile}&text={message}"};
    const std::string settings = R"("worker_threads": 32,
      "rate_limit": {"paths": []},
      "connection": {"SqlLocalName": "FAULTPG", "SqlUserName": "web", "SqlPassword": "pw",
                     "SqlDatabaseName": ")" +
                                 database_ + R"("},
      "database": {"demo_members": 12, )" +
                                 database + R"(
                   "servers": [{"name": "FAULTPG", "host": ")" +
                                 cluster_->dir + R"(", "port": )" + std::to_string(cluster_->port) +
                                 R"(, "sslmode": "disable"}]},
      "application": )" + application.dump() +
                                 more;
    server_ = std::make_unique<e2e::ServerProcess>();
    std::string error;
    ASSERT_TRUE(server_->start(settings, "/login.asp", error)) << error;
    settings_ = settings;
  }

  struct Answer {
    int status = 0;
    std::string retryAfter, body;
  };
  // A GET, or a POST of `form` from the site's own page, with `cookie`.
  Answer request(const std::string& path, const std::string& cookie = "",
                 const std::string& form = "") const {
    httplib::Client c("127.0.0.1", server_->port());
    c.set_connection_timeout(5);
    c.set_read_timeout(60);
    httplib::Headers headers = {{"Origin", "http://127.0.0.1"}};
    if (!cookie.empty()) headers.emplace("Cookie", cookie);
    const httplib::Result r =
        form.empty() ? c.Get(path, headers)
                     : c.Post(path, headers, form, "application/x-www-form-urlencoded");
    if (!r) return {};
    return {r->status, r->get_header_value("Retry-After"), gbk::toUtf8(r->body)};
  }
  // The member cookie of a login ("" when it failed).
  std::string logIn(const std::string& form) const {
    const std::string reply =
        e2e::exchangeWith(server_->port(),
                          "POST /chklogin.asp HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                          "Referer: http://127.0.0.1/login.html\r\nContent-Type: "
                          "application/x-www-form-urlencoded\r\n"
                          "Content-Length: " +
                              std::to_string(form.size()) + "\r\n\r\n" + form);
    const size_t at = reply.find("\r\nSet-Cookie: kalimo=");
    if (at == std::string::npos) return "";
    return reply.substr(at + 14, reply.find_first_of(";\r", at + 14) - at - 14);
  }

  const FaultCluster* cluster_ = nullptr;
  std::unique_ptr<e2e::ServerProcess> server_;
  std::string database_;
  std::string settings_;  // the server's, for more instances on its database
};

constexpr const char* kConnectionError = "SQL数据库连接出错，请检查连接字串。";
constexpr const char* kDemo1 = "username=demo1%40example.com&password=demo123&log_type=1";

// 32 clients at once on 32 workers that share 4 connections: every request
// is answered, none fails, and the server never holds more than its pool;
// once the clients are gone, the idle connections are closed.
TEST_F(DatabaseFaults, APoolSmallerThanTheWorkersServesEveryRequest) {
  startServer(R"("pool_size": 4, "pool_idle_seconds": 1,)");
  const std::string member = logIn(kDemo1);
  ASSERT_FALSE(member.empty());
  const char* const pages[] = {"/", "/userinfo.asp?id=2", "/newmembers.asp", "/indexw.asp",
                               "/xc.asp?id=2"};
  std::atomic<int> failed{0}, answered{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < 32; ++c)
    clients.emplace_back([&, c] {
      for (int i = 0; i < 8; ++i) {
        const Answer a = request(pages[(c + i) % 5], member);
        (a.status == 200 ? answered : failed)++;
      }
    });
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(answered, 32 * 8);
  PGconn* conn = cluster_->connect(database_);
  ASSERT_TRUE(conn);
  EXPECT_LE(std::stoi(valueOf(conn, "select count(*) from " + kOthers)), 4);
  askUntil(conn, "select count(*) from " + kOthers, "0", 10s);
  EXPECT_EQ(valueOf(conn, "select count(*) from " + kOthers), "0");
  PQfinish(conn);
}

// A restart of the database between two requests: the connections the
// server kept are found closed and replaced, and every later request, a
// member's with his session in the database among them, is answered.
TEST_F(DatabaseFaults, ARestartBetweenTwoRequestsBreaksNeither) {
  startServer("", R"(, "sessions": {"store": "database"})");
  const std::string member = logIn(kDemo1);
  ASSERT_FALSE(member.empty());
  const char* const pages[] = {"/", "/userinfo.asp?id=2", "/indexw.asp", "/health"};
  for (const char* page : pages) ASSERT_EQ(request(page, member).status, 200) << page;
  ASSERT_TRUE(cluster_->stop());
  ASSERT_TRUE(cluster_->start());
  for (int round = 0; round < 10; ++round)
    for (const char* page : pages)
      EXPECT_EQ(request(page, member).status, 200) << page << " " << round;
  EXPECT_EQ(logIn(kDemo1).empty(), false);
}

// The database away: the login, a profile and a member's pages answer 503
// with Retry-After and the component's message (also where the component
// gives it as a method's result and ends the response before the page can
// write it: the member's showcase status), and so does the health page; once
// the database is back, the health page and the pages answer 200 again.
TEST_F(DatabaseFaults, ADatabaseThatIsAwayAnswers503) {
  startServer("");
  ASSERT_EQ(request("/health").status, 200);
  const std::string member = logIn(kDemo1);
  ASSERT_FALSE(member.empty());
  ASSERT_TRUE(cluster_->stop());
  struct Case {
    const char* path;
    const char* form;
    bool member;
  };
  const Case cases[] = {
      {"/chklogin.asp", kDemo1, false},
      {"/userinfo.asp?id=2", "", false},
      {"/save.html", "ORDERMONEY=1&agefrom=25&ageto=35&Submit=x", true},  // a showcase purchase
      {"/sendsave.asp", "to=2&id=2", true},                               // a gift
      {"/myshow.asp", "", true},
  };
  for (const Case& c : cases) {
    const Answer a = request(c.path, c.member ? member : "", c.form);
    EXPECT_EQ(a.status, 503) << c.path;
    EXPECT_FALSE(a.retryAfter.empty()) << c.path;
    EXPECT_NE(a.body.find(kConnectionError), std::string::npos) << c.path << ": " << a.body;
  }
  const Answer health = request("/health");
  EXPECT_EQ(health.status, 503);
  EXPECT_FALSE(health.retryAfter.empty());

  ASSERT_TRUE(cluster_->start());
  EXPECT_EQ(request("/health").status, 200);
  EXPECT_EQ(request("/userinfo.asp?id=2").status, 200);
  EXPECT_FALSE(logIn(kDemo1).empty());
}

// A server that stops answering (every process stopped, as a stalled
// machine): a request is answered 503 once the statement bound has passed,
// not when the server comes back. A gift whose charge waits for a locked
// row when the server stalls is answered 503 and, once the server goes on,
// has charged nothing and stored no gift.
TEST_F(DatabaseFaults, AStallLongerThanTheBoundChargesNothing) {
  startServer(R"("statement_timeout_seconds": 3,)");
  const std::string member = logIn(kDemo1);
  ASSERT_FALSE(member.empty());
  ASSERT_EQ(request("/userinfo.asp?id=2", member).status, 200);

  cluster_->signalAll(SIGSTOP);
  const Answer stalled = request("/userinfo.asp?id=2", member);
  cluster_->signalAll(SIGCONT);
  EXPECT_EQ(stalled.status, 503);
  EXPECT_FALSE(stalled.retryAfter.empty());
  EXPECT_EQ(request("/userinfo.asp?id=2", member).status, 200);

  PGconn* holder = cluster_->connect(database_);
  ASSERT_TRUE(holder);
  const std::string balance = valueOf(holder, "select emoney from zurva_user where userid = 1");
  const std::string gifts = valueOf(holder, "select count(*) from presentmx where senduserid = 1");
  // The sender's row held by another transaction: the gift's charge waits.
  PQclear(PQexec(holder, "begin"));
  PQclear(PQexec(holder, "select emoney from zurva_user where userid = 1 for update"));
  std::thread gift([&] {
    const Answer a = request("/sendsave.asp", member, "to=2&id=2");
    EXPECT_EQ(a.status, 503) << a.body << server_->logText();
  });
  // Frozen while the charge waits, before the server's own bound ends it.
  askUntil(holder, "select count(*) from " + kOthers + " and wait_event_type = 'Lock'", "1", 2s);
  cluster_->signalAll(SIGSTOP);
  gift.join();  // answered while the server stands still
  cluster_->signalAll(SIGCONT);
  PQclear(PQexec(holder, "rollback"));

  // Once the gift's server process has ended, nothing of it was committed.
  askUntil(holder, "select count(*) from " + kOthers + " and state <> 'idle'", "0", 30s);
  EXPECT_EQ(valueOf(holder, "select emoney from zurva_user where userid = 1"), balance);
  EXPECT_EQ(valueOf(holder, "select count(*) from presentmx where senduserid = 1"), gifts);
  PQfinish(holder);
  EXPECT_EQ(request("/health").status, 200);
}

// Gifts and messages posted while the database restarts (a fast and an
// immediate restart, and the postmaster killed): each post carries a text
// of its own, so the database tells which were stored. Every post answered
// as done is stored, and every one answered otherwise (503, or a failure)
// stored nothing. Each gift comes from its form, with the form's one-time
// key; once the database is back, every gift form answered otherwise is
// sent again, as a sender would: each gift is then stored exactly once, and
// what the senders paid is what their ledgers say.
TEST_F(DatabaseFaults, ARestartUnderGiftsAnswersFailedOnlyForWhatWasNotStored) {
  startServer("");
  const std::string senders[] = {logIn(kDemo1),
                                 logIn("username=demo2%40example.com&password=demo456&log_type=1")};
  for (const std::string& sender : senders) ASSERT_FALSE(sender.empty());
  std::string lastEntry;
  {
    PGconn* conn = cluster_->connect(database_);
    ASSERT_TRUE(conn);
    PQclear(PQexec(conn, "update zurva_user set emoney = 1000000 where userid in (1, 2)"));
    // The cluster commits without waiting for its log (a throw-away
    // cluster's setting): an immediate stop would lose commits it had
    // confirmed. This database waits, as a site's does; the connections the
    // server makes after the first restart have it.
    PQclear(PQexec(conn, ("alter database " + database_ + " set synchronous_commit = on").c_str()));
    lastEntry = valueOf(conn, "select max(id) from emoneymx");
    PQfinish(conn);
  }
  struct Post {
    std::string text, form;  // the gift's form, as posted
    bool gift = false, done = false;
    int client = 0;
  };
  static const std::regex formKey("name=formkey value=\"([0-9a-f]{32})\"");
  std::mutex mutex;
  std::vector<Post> posts;
  std::atomic<bool> stop{false};
  std::atomic<int> done{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < 8; ++c)
    clients.emplace_back([&, c] {
      const std::string& cookie = senders[c % 2];
      const int receiver = c % 2 == 0 ? 2 : 1;
      for (int i = 0; !stop; ++i) {
        Post post;
        post.text = "p" + std::to_string(c) + "n" + std::to_string(i);
        post.gift = i % 2 == 0;
        post.client = c;
        std::smatch key;
        if (post.gift) {
          const Answer form =
              request("/sendpresent.asp?id=2&reid=" + std::to_string(receiver), cookie);
          if (!std::regex_search(form.body, key, formKey)) {
            std::this_thread::sleep_for(20ms);  // no form while the database is away
            continue;
          }
          post.form = "to=" + std::to_string(receiver) + "&id=2&des=" + post.text +
                      "&formkey=" + key[1].str();
        }
        const Answer a = post.gift ? request("/sendsave.asp", cookie, post.form)
                                   : request("/messagesend.asp?userid=" + std::to_string(receiver),
                                             cookie, "content=" + post.text);
        post.done = a.status == 200 &&
                    a.body.find(post.gift ? "已成功送出礼物" : "已发送。") != std::string::npos;
        if (post.done) ++done;
        // A database that is away is asked again a little later.
        if (!post.done) std::this_thread::sleep_for(20ms);
        std::lock_guard lock(mutex);
        posts.push_back(std::move(post));
      }
    });
  // Each stop comes while posts are served: once 200 more were done.
  auto doneAtLeast = [&](int count) {
    while (done < count) std::this_thread::sleep_for(5ms);
  };
  for (const char* mode : {"fast", "immediate", "kill"}) {
    doneAtLeast(done + 200);
    EXPECT_TRUE(cluster_->stopAs(mode)) << mode;
    EXPECT_TRUE(cluster_->startAgain()) << mode;
  }
  doneAtLeast(done + 200);
  stop = true;
  for (std::thread& t : clients) t.join();

  PGconn* conn = cluster_->connect(database_);
  ASSERT_TRUE(conn);
  auto stored = [&](const std::string& sql) {
    std::set<std::string> texts;
    PGresult* r = PQexec(conn, sql.c_str());
    for (int i = 0; PQresultStatus(r) == PGRES_TUPLES_OK && i < PQntuples(r); ++i)
      texts.insert(PQgetvalue(r, i, 0));
    PQclear(r);
    return texts;
  };
  const std::set<std::string> gifts = stored("select sm from presentmx where sm like 'p%n%'");
  const std::set<std::string> messages =
      stored("select content from sendbooks where content like 'p%n%'");
  int failedButStored = 0, doneButLost = 0, failed = 0;
  for (const Post& post : posts) {
    const bool isStored = (post.gift ? gifts : messages).count(post.text) > 0;
    failed += !post.done;
    if (!post.done && isStored) {
      ++failedButStored;
      ADD_FAILURE() << (post.gift ? "gift " : "message ") << post.text
                    << " answered as failed, but stored";
    }
    if (post.done && !isStored) {
      ++doneButLost;
      ADD_FAILURE() << (post.gift ? "gift " : "message ") << post.text
                    << " answered as done, but not stored";
    }
  }
  // The restarts did fail some posts: the test saw them.
  EXPECT_GT(failed, 0);
  std::cout << posts.size() << " posts, " << failed << " answered as failed, " << failedButStored
            << " of them stored, " << doneButLost << " answered as done but lost\n";

  // The gift forms answered otherwise, sent again: each gives its gift now,
  // or is told it was given.
  int resent = 0;
  for (const Post& post : posts) {
    if (!post.gift || post.done) continue;
    ++resent;
    const Answer a = request("/sendsave.asp", senders[post.client % 2], post.form);
    EXPECT_TRUE(a.status == 200 && (a.body.find("已成功送出礼物") != std::string::npos ||
                                    a.body.find("请勿重复提交") != std::string::npos))
        << post.text << ": " << a.status << " " << a.body;
  }
  EXPECT_EQ(valueOf(conn,
                    "select count(*) from (select sm from presentmx where sm like 'p%n%' "
                    "group by sm having count(*) > 1) twice"),
            "0");
  int giftForms = 0;
  for (const Post& post : posts) giftForms += post.gift;
  EXPECT_EQ(valueOf(conn, "select count(*) from presentmx where sm like 'p%n%'"),
            std::to_string(giftForms));
  std::cout << resent << " gift forms sent again\n";
  // What each sender paid is what his ledger says he paid.
  for (const char* member : {"1", "2"})
    EXPECT_EQ(valueOf(conn,
                      "select 1000000 - emoney = (select coalesce(sum(b_count), 0) from "
                      "emoneymx where userid = " +
                          std::string(member) + " and id > " + lastEntry +
                          ") from zurva_user where userid = " + member),
              "t")
        << member;
  PQfinish(conn);
}

}  // namespace
}  // namespace zurvafun

namespace zurvafun {
namespace {

// The nginx block of the README's operations guide, as it stands there: the
// indented lines after the sentence that introduces it.
std::string readmeBalancerBlock() {
  std::ifstream in(ZURVA_SOURCE_DIR "/README.md");
  std::string line, block;
  bool found = false;
  while (std::getline(in, line)) {
    if (!found) {
      found = line.rfind("One nginx configuration in front of three instances", 0) == 0;
      continue;
    }
    if (line.rfind("    ", 0) == 0) {
      block += line.substr(4) + "\n";
    } else if (!line.empty() && !block.empty()) {
      break;
    }
  }
  return block;
}

// A port nobody listens on just now, for nginx.
int freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

// Debian's nginx, in the foreground, with a folder of its own for its
// configuration, its temporary files and its log.
class Nginx {
 public:
  ~Nginx() { stop(); }
  // Runs `server` (the http block's upstream and server) on a loopback port.
  bool start(const std::string& servers, std::string& error) {
    char pattern[] = "/tmp/zurva_nginx_XXXXXX";
    if (!::mkdtemp(pattern)) return false;
    dir_ = pattern;
    fs::permissions(dir_, fs::perms::all);  // its workers may run as another user
    std::ofstream(dir_ + "/nginx.conf") << "daemon off;\nworker_processes 1;\npid " + dir_ +
                                               "/nginx.pid;\nerror_log " + dir_ +
                                               "/error.log;\nevents { worker_connections 512; }\n"
                                               "http {\naccess_log off;\n"
                                               "client_body_temp_path " +
                                               dir_ +
                                               "/body;\n"
                                               "proxy_temp_path " +
                                               dir_ +
                                               "/proxy;\n"
                                               "fastcgi_temp_path " +
                                               dir_ +
                                               "/fastcgi;\n"
                                               "uwsgi_temp_path " +
                                               dir_ +
                                               "/uwsgi;\n"
                                               "scgi_temp_path " +
                                               dir_ + "/scgi;\n" + servers + "}\n";
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execl("/usr/sbin/nginx", "nginx", "-p", dir_.c_str(), "-c", (dir_ + "/nginx.conf").c_str(),
              "-e", (dir_ + "/error.log").c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    if (pid_ < 0) return false;
    // Ready when it listens (any answer).
    for (int i = 0; i < 200; ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        error = "nginx stopped: " + log();
        return false;
      }
      httplib::Client c("127.0.0.1", port);
      if (c.Get("/health")) return true;
      std::this_thread::sleep_for(50ms);
    }
    error = "nginx does not answer: " + log();
    return false;
  }
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    fs::remove_all(dir_);
  }
  std::string log() const {
    std::ifstream in(dir_ + "/error.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  int port = freePort();

 private:
  pid_t pid_ = -1;
  std::string dir_;
};

// The README's balancer in front of three instances, run as it stands with
// Debian's nginx: while the database is away, every answer is the site's 503
// with Retry-After (the instance's page, passed on), never nginx's own 502;
// once the database is back, every page answers at once, no instance having
// been marked down for the outage. The instances trust the balancer's
// address, as the README says.
TEST_F(DatabaseFaults, TheReadmeBalancerPassesTheSitesOwn503) {
  ASSERT_TRUE(fs::exists("/usr/sbin/nginx"))
      << "Debian's nginx (scripts/install-deps.sh installs it)";
  startServer("", R"(, "trusted_proxies": ["127.0.0.1"])");
  std::vector<std::unique_ptr<e2e::ServerProcess>> more;
  for (int i = 0; i < 2; ++i) {
    more.push_back(std::make_unique<e2e::ServerProcess>());
    std::string error;
    ASSERT_TRUE(more.back()->start(settings_, "/login.asp", error)) << error;
  }
  std::string block = readmeBalancerBlock();
  // Its addresses become this machine's: nginx listens on the loopback only.
  const auto replace = [&block](const std::string& from, const std::string& to) {
    const size_t at = block.find(from);
    if (at == std::string::npos) return false;
    block.replace(at, from.size(), to);
    return true;
  };
  Nginx nginx;
  ASSERT_TRUE(replace("listen 80;", "listen 127.0.0.1:" + std::to_string(nginx.port) + ";"))
      << block;
  ASSERT_TRUE(replace("127.0.0.1:8080 ", "127.0.0.1:" + std::to_string(server_->port()) + " "))
      << block;
  ASSERT_TRUE(replace("127.0.0.1:8081 ", "127.0.0.1:" + std::to_string(more[0]->port()) + " "))
      << block;
  ASSERT_TRUE(replace("127.0.0.1:8082 ", "127.0.0.1:" + std::to_string(more[1]->port()) + " "))
      << block;
  ASSERT_EQ(block.find("listen 80"), std::string::npos);
  std::string error;
  ASSERT_TRUE(nginx.start(block, error)) << error;

  // Requests through the balancer, counted by status ("503 with
  // Retry-After" apart from a bare one).
  const auto ask = [&nginx](int rounds) {
    std::map<std::string, int> answers;
    for (int i = 0; i < rounds; ++i)
      for (const char* path : {"/userinfo.asp?id=2", "/health", "/xc.asp?id=2"}) {
        httplib::Client c("127.0.0.1", nginx.port);
        c.set_read_timeout(60);
        const httplib::Result r = c.Get(path);
        std::string answer = r ? std::to_string(r->status) : "none";
        if (r && r->status == 503) {
          answer += r->has_header("Retry-After") ? " with Retry-After" : " without Retry-After";
          if (std::string(path) != "/health" &&
              gbk::toUtf8(r->body).find(kConnectionError) == std::string::npos)
            answer += ", not the site's page";
        }
        ++answers[answer];
      }
    return answers;
  };
  EXPECT_EQ(ask(5), (std::map<std::string, int>{{"200", 15}}));
  ASSERT_TRUE(cluster_->stop());
  EXPECT_EQ(ask(20), (std::map<std::string, int>{{"503 with Retry-After", 60}})) << nginx.log();
  ASSERT_TRUE(cluster_->start());
  EXPECT_EQ(ask(5), (std::map<std::string, int>{{"200", 15}})) << nginx.log();
  nginx.stop();
  for (auto& server : more) server->stop();
}

}  // namespace
}  // namespace zurvafun
