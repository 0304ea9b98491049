// A server that stops (SIGTERM: a restart, a new version) answers every
// request whose first byte has arrived, within its drain time, and closes the
// connections between requests at once: an upload still arriving at the stop
// gets its answer.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/e2e/server_fixture.h"

namespace zurvafun {
namespace {

using namespace std::chrono_literals;

// A client connection sent bytes in parts.
class Client {
 public:
  explicit Client(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Client() { ::close(fd_); }
  bool connected() const { return connected_; }
  void send(const std::string& bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  // What arrives until the server closes, or `wait` passes ("<closed>" marks the close).
  std::string read(std::chrono::milliseconds wait) {
    std::string got;
    char buffer[4096];
    for (const auto until = std::chrono::steady_clock::now() + wait;
         std::chrono::steady_clock::now() < until;) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return got + "<closed>";
      got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }

 private:
  int fd_;
  bool connected_ = false;
};

constexpr int kDrainSeconds = 4;

std::string settings() {
  return R"("worker_threads": 4, "database": {"demo_members": 10}, "self_test_pages": true,
      "limits": {"stop_drain_seconds": )" +
         std::to_string(kDrainSeconds) +
         R"(, "request_timeout_seconds": 60, "read_timeout_seconds": 30})";
}

std::string postHead(size_t length) {
  return "POST /selftest/echo.asp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
         "application/x-www-form-urlencoded\r\nContent-Length: " +
         std::to_string(length) + "\r\n\r\n";
}

TEST(ServeStopE2E, ARequestArrivingAtTheStopIsAnsweredAndIdleConnectionsClose) {
  e2e::ServerProcess server;
  std::string error;
  ASSERT_TRUE(server.start(settings(), "/selftest/echo.asp", error)) << error;

  // An upload half sent, a kept-alive connection between requests, and a
  // connection that sent nothing yet.
  const std::string body = "photo=" + std::string(200000, 'a');
  Client upload(server.port()), idle(server.port()), silent(server.port());
  ASSERT_TRUE(upload.connected() && idle.connected() && silent.connected());
  idle.send("GET /selftest/echo.asp?a=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  ASSERT_NE(idle.read(2s).find("200 OK"), std::string::npos);
  upload.send(postHead(body.size()) + body.substr(0, body.size() / 2));
  std::this_thread::sleep_for(300ms);

  server.signalStop();
  std::this_thread::sleep_for(500ms);
  EXPECT_NE(idle.read(2s).find("<closed>"), std::string::npos);
  upload.send(body.substr(body.size() / 2));
  const std::string answer = upload.read(10s);
  EXPECT_NE(answer.find("HTTP/1.1 200"), std::string::npos) << answer.substr(0, 200);
  EXPECT_NE(answer.find("F photo=aaaa"), std::string::npos);
  EXPECT_TRUE(server.ended(5s));
}

TEST(ServeStopE2E, ARequestThatNeverCompletesIsCutAtTheEndOfTheDrain) {
  e2e::ServerProcess server;
  std::string error;
  ASSERT_TRUE(server.start(settings(), "/selftest/echo.asp", error)) << error;
  Client stuck(server.port());
  ASSERT_TRUE(stuck.connected());
  stuck.send(postHead(1000) + "photo=abc");
  std::this_thread::sleep_for(300ms);
  const auto stopped = std::chrono::steady_clock::now();
  server.signalStop();
  EXPECT_FALSE(server.ended(1s));  // it waits for the request
  EXPECT_TRUE(server.ended(std::chrono::seconds(kDrainSeconds + 10)));
  const auto took = std::chrono::steady_clock::now() - stopped;
  EXPECT_GE(took, std::chrono::seconds(kDrainSeconds - 1));
  EXPECT_NE(stuck.read(1s).find("<closed>"), std::string::npos);
}

}  // namespace
}  // namespace zurvafun
