// The embedded file on a full disk: the site goes on showing what it has,
// answers every change it cannot take with its own page (503, to try again
// later), loses nothing, and takes changes again once there is room. The data
// folder is a small memory file system of the test's own (mounting one needs
// root; the suite is skipped without).
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/gbk.h"
#include "tests/e2e/server_fixture.h"

namespace zurvafun {
namespace {

namespace fs = std::filesystem;

class FileDiskFullE2E : public e2e::ServerSuite<FileDiskFullE2E> {
 public:
  static void SetUpTestSuite() {
    mountPoint() = fs::temp_directory_path() / ("zurva-full-" + std::to_string(::getpid()));
    fs::create_directories(mountPoint());
    mounted() = ::mount("tmpfs", mountPoint().c_str(), "tmpfs", 0, "size=24m,mode=0700") == 0;
    if (mounted()) ServerSuite::SetUpTestSuite();
  }
  static void TearDownTestSuite() {
    if (server_) ServerSuite::TearDownTestSuite();
    if (mounted()) ::umount2(mountPoint().c_str(), MNT_DETACH);
    fs::remove_all(mountPoint());
  }
  void SetUp() override {
    if (!mounted()) GTEST_SKIP() << "no memory file system could be mounted (needs root)";
    ServerSuite::SetUp();
  }
  static std::string settings() {
    return e2e::shippedSettings(12) + R"(, "rate_limit": {"paths": []}, "data_folder": ")" +
           (mountPoint() / "data").string() + "\"";
  }
  static constexpr const char* kReadyPath = "/login.asp";

 protected:
  static fs::path& mountPoint() {
    static fs::path path;
    return path;
  }
  static bool& mounted() {
    static bool is = false;
    return is;
  }
  // Fills the file system to its last block with a file of its own.
  static fs::path fill() {
    const fs::path filler = mountPoint() / "filler";
    std::ofstream out(filler, std::ios::binary);
    const std::vector<char> block(4096, 'x');
    while (out.write(block.data(), std::streamsize(block.size())) && out.flush()) {
    }
    return filler;
  }
  static RawResponse login() {
    return postLogin(
        gbkForm({{"username", "demo2@example.com"}, {"password", "demo456"}, {"log_type", "1"}}));
  }
  static RawResponse gift(const std::string& cookie) {
    return rawPost("/sendsave.html", gbkForm({{"to", "1"}, {"id", "6"}}),
                   "Cookie: " + cookie + "\r\n");
  }
};

TEST_F(FileDiskFullE2E, ChangesGetTheSitesPageUntilThereIsRoomAndNothingIsLost) {
  const std::string cookie = cookiePair(login().setCookie("kalimo"));
  ASSERT_FALSE(cookie.empty());
  const std::string gifts = "select count(*) from presentmx where senduserid=2";
  const std::string balance = "select emoney from zurva_user where userid=2";

  const fs::path filler = fill();
  const std::string cannotWrite = "本站现在暂时不能保存更改";
  for (const RawResponse& refused : {login(), gift(cookie)}) {
    EXPECT_EQ(refused.status, 503) << utf8(refused) << server_->logText();
    EXPECT_NE(refused.header("Retry-After"), "");
    EXPECT_NE(utf8(refused).find(cannotWrite), std::string::npos) << utf8(refused);
  }
  // What the site has, it still shows.
  EXPECT_EQ(rawGet("/index.asp").status, 200);
  EXPECT_EQ(rawGet("/userinfo.asp?id=1").status, 200);

  fs::remove(filler);
  // Nothing was lost, nothing given or charged: the demo's member 2 as
  // seeded (one gift sent, 200 E币).
  EXPECT_EQ(query("select count(*) from zurva_user"), "12");
  EXPECT_EQ(query(balance), "200");
  EXPECT_EQ(query(gifts), "1");
  // Room again: the changes are taken.
  EXPECT_FALSE(cookiePair(login().setCookie("kalimo")).empty());
  const RawResponse given = gift(cookie);
  EXPECT_EQ(given.status, 200) << utf8(given);
  EXPECT_EQ(query(gifts), "2");
  EXPECT_LT(std::stod(query(balance)), 200);
}

}  // namespace
}  // namespace zurvafun
