// The server started by a user of its own, as the service's unit starts it,
// on files another user made: it stops at its start with a message naming
// the file it cannot use and what its user needs of it; on files that are its
// user's it serves.
//
// Run as root, the test starts the server as nobody on files root made (root
// itself writes whatever their modes say). Run as another user, the files the
// server must not write lose their write permission instead.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "runtime/text.h"
#include "tests/e2e/server_fixture.h"

namespace zurvafun {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

bool asRoot() { return ::geteuid() == 0; }

// Makes `path` the service user's (nobody's, when the test runs as root).
void theServices(const fs::path& path) {
  if (asRoot() && ::chown(path.c_str(), kNobody, kNobody) != 0) ADD_FAILURE() << path;
}

// Makes `path` another user's: root's, or without write permission when the
// test runs as another user.
void anothers(const fs::path& path) {
  if (asRoot()) {
    if (::chown(path.c_str(), 0, 0) != 0) ADD_FAILURE() << path;
  } else {
    fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  }
}

struct Start {
  bool served = false;
  int status = 0;  // the exit status when it did not serve
  std::string log;
};

// Starts zurva-serve with `config` as the service's user: it serves (and is
// stopped at once) or ends.
Start start(const fs::path& config, const fs::path& log) {
  int out[2];
  if (::pipe(out) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, STDERR_FILENO);
    if (asRoot() &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
      ::_exit(126);
    ::execl(ZURVA_SERVE_BINARY, ZURVA_SERVE_BINARY, "--config", config.c_str(), nullptr);
    ::_exit(127);
  }
  ::close(out[1]);
  // The server prints its address once it serves, and nothing before.
  std::string line;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(out[0]);
  Start result;
  result.served = line.find("serving http://") != std::string::npos;
  if (result.served) ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(log);
  std::ostringstream text;
  text << in.rdbuf();
  result.log = text.str();
  return result;
}

TEST(ServeFileAccess, AStartOnFilesItsUserCannotUseNamesTheFile) {
  char pattern[] = "/tmp/zurva_access_XXXXXX";
  ASSERT_TRUE(::mkdtemp(pattern));
  const fs::path root = pattern;
  // Open to the service's user: the folder, the site's files, the settings.
  const mode_t umask = ::umask(022);
  fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  e2e::copySiteFiles(root / "www");

  // Each case a data folder and a picture folder of its own, as `arrange`
  // leaves them.
  int made = 0;
  const auto startOn =
      [&](const std::function<void(const fs::path& data, const fs::path& photos)>& arrange) {
        const fs::path site = root / ("site" + std::to_string(++made));
        const fs::path data = site / "data", photos = site / "photos";
        for (const fs::path& folder :
             {data, photos / "up_article", photos / "mup_article", photos / "smallphoto"}) {
          fs::create_directories(folder);
          theServices(folder);
        }
        theServices(photos);
        arrange(data, photos);
        std::ofstream(site / "zurva-serve.json")
            << R"({"port": 0, "document_root": ")" + (root / "www").string() +
                   R"(", "data_folder": ")" + data.string() + R"(", "photo_folder": ")" +
                   photos.string() + R"(", )" + e2e::emptySiteSettings() + "}";
        return start(site / "zurva-serve.json", site / "server.log");
      };
  // A file of `folder` made by the service's user or another.
  const auto file = [](const fs::path& path, bool services) {
    std::ofstream(path) << "made before";
    services ? theServices(path) : anothers(path);
  };

  // Files that are the service user's: it serves (the database made).
  const Start own = startOn([](const fs::path&, const fs::path&) {});
  if (!own.served && own.status == 127 && own.log.empty())
    GTEST_SKIP() << "the server's binary is not open to the service's user";
  EXPECT_TRUE(own.served) << own.log;
  // Its database made open to others, as an earlier version made it: it
  // serves, and says so.
  const fs::path first = root / "site1";
  fs::permissions(first / "data/zurva.db", fs::perms::group_read | fs::perms::others_read,
                  fs::perm_options::add);
  const Start open = start(first / "zurva-serve.json", first / "server.log");
  EXPECT_TRUE(open.served) << open.log;
  EXPECT_NE(open.log.find("zurva-serve: warning: " + (first / "data/zurva.db").string() +
                          " (mode 0644) is open to other users of this machine"),
            std::string::npos)
      << open.log;

  const struct {
    const char* what;
    std::function<void(const fs::path& data, const fs::path& photos)> arrange;
    std::string says;  // with the folder of the case for DATA, PHOTOS
  } cases[] = {
      {"a data folder another user made",
       [](const fs::path& data, const fs::path&) { anothers(data); },
       "cannot write in the data folder DATA ("},
      {"a database file another user made",
       [&](const fs::path& data, const fs::path&) { file(data / "zurva.db", false); },
       "cannot write the database file DATA/zurva.db ("},
      {"a write-ahead log another user left",
       [&](const fs::path& data, const fs::path&) {
         file(data / "zurva.db", true);
         file(data / "zurva.db-wal", false);
       },
       "cannot write the database's write-ahead log DATA/zurva.db-wal ("},
      {"a picture folder another user made",
       [](const fs::path&, const fs::path& photos) { anothers(photos / "smallphoto"); },
       "cannot write in the picture folder PHOTOS/smallphoto ("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path site = root / ("site" + std::to_string(made + 1));
    const Start refused = startOn(c.arrange);
    EXPECT_FALSE(refused.served);
    EXPECT_EQ(refused.status, 1);
    const std::string says = Replace(Replace(c.says, "DATA", (site / "data").string()), "PHOTOS",
                                     (site / "photos").string());
    EXPECT_NE(refused.log.find("zurva-serve: " + says), std::string::npos) << refused.log;
    EXPECT_NE(refused.log.find("the server's user "), std::string::npos) << refused.log;
    EXPECT_EQ(refused.log.find("readonly database"), std::string::npos) << refused.log;
  }
  ::umask(umask);
  fs::remove_all(root);
}

}  // namespace
}  // namespace zurvafun
