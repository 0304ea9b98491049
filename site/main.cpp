// zurva-serve --config FILE [--port N] [--data DIR]
//
// Serves the site, the demo or (with "demo_members" 0) a site without it:
// reads the configuration, creates the database on first run, seeded with
// the demo or holding only what the pages need (and adds the columns a
// database of an earlier version lacks), binds, prints the address and
// serves until SIGINT or SIGTERM.
#include <malloc.h>
#include <sys/stat.h>

#include <pthread.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "db/db.h"
#include "framework/copies/rebuilds.h"
#include "framework/site_settings.h"
#include "framework/zurva.h"
#include "host/serve/config.h"
#include "host/serve/cookies.h"
#include "host/serve/file_access.h"
#include "host/serve/server.h"
#include "interaction/sms_gateway.h"
#include "site/administrator_login.h"
#include "site/database_schema.h"
#include "site/member_pages.h"
#include "site/pages.h"
#include "site/profile_pages.h"
#include "site/seed.h"

namespace {

using namespace zurvafun;
namespace fs = std::filesystem;

int usage() {
  std::cerr << "usage: zurva-serve --config FILE [--port N] [--data DIR]\n";
  return 2;
}

struct Arguments {
  std::string configFile, port, dataFolder;
};

// The command line; nothing when it is not as usage() shows it.
std::optional<Arguments> readArguments(int argc, char** argv) {
  Arguments args;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return std::nullopt;
    if (arg == "--config")
      args.configFile = argv[++i];
    else if (arg == "--port")
      args.port = argv[++i];
    else if (arg == "--data")
      args.dataFolder = argv[++i];
    else
      return std::nullopt;
  }
  if (args.configFile.empty()) return std::nullopt;
  return args;
}

// The configuration file's settings, with the command line's port and data
// folder over them; nothing when the port is not one.
std::optional<serve::ServeConfig> loadConfiguration(const Arguments& args) {
  serve::ServeConfig config = serve::loadConfig(args.configFile);
  if (!args.port.empty()) {
    char* end = nullptr;
    const long n = std::strtol(args.port.c_str(), &end, 10);
    if (*end != '\0' || n < 0 || n > 65535) return std::nullopt;
    config.port = static_cast<int>(n);
  }
  if (!args.dataFolder.empty()) config.dataFolder = args.dataFolder;
  return config;
}

// The data folder, made when missing; its absolute path.
std::string prepareDataFolder(const serve::ServeConfig& config) {
  fs::create_directories(config.dataFolder);
  if (!fs::is_directory(config.documentRoot))
    std::cerr << "zurva-serve: warning: the document root " << config.documentRoot << " is not a folder\n";
  return fs::absolute(config.dataFolder).lexically_normal().string();
}

// What the server's user must be able to do with the files it keeps: the
// database file of the embedded backend, with its -wal and -shm files, and
// the folder they are made in; the cookie secret kept in the data folder;
// the folders of the members' pictures. Stops (naming the file) when one of
// them is not his to use.
void requireFileAccess(const serve::ServeConfig& config, const std::string& data) {
  using Use = serve::NeededAccess::Use;
  std::vector<serve::NeededAccess> needed;
  std::vector<std::string> privateFiles;
  const bool embedded = !db::serverNamed(config.SqlLocalName);
  if (embedded || config.cookieSecret.empty())
    needed.push_back({data, Use::MakeFiles, "the data folder",
                      "the database with its -wal and -shm files, the cookie secret"});
  if (embedded) {
    const std::string database = db::databaseFile(config.SqlDatabaseName);
    needed.push_back({database, Use::ReadWrite, "the database file", ""});
    needed.push_back({database + "-wal", Use::ReadWrite, "the database's write-ahead log", ""});
    needed.push_back({database + "-shm", Use::ReadWrite, "the database's shared index", ""});
    privateFiles = {database, database + "-wal", database + "-shm"};
  }
  if (config.cookieSecret.empty()) {
    const std::string secret = (fs::path(data) / "cookie.secret").string();
    needed.push_back({secret, Use::Read, "the cookie secret", ""});
    privateFiles.push_back(secret);
  }
  const fs::path photos =
      config.photoFolder.empty() ? fs::path(config.documentRoot) : fs::path(config.photoFolder);
  for (const char* folder : site::kPhotoFolders)
    needed.push_back({(photos / folder).string(), Use::MakeFiles, "the picture folder",
                      "the members' uploaded pictures"});
  serve::requireAccess(needed);
  // Files an earlier version made open to every local user: said, not
  // changed (the owner may have meant it).
  for (const std::string& file : serve::openToOthers(privateFiles))
    std::cerr << "zurva-serve: warning: " << file
              << " is open to other users of this machine, and holds members' private data or "
                 "the cookie secret: chmod 600 it\n";
}

// SIGINT and SIGTERM are taken by one thread that stops the server; every
// other thread (the workers start after this) keeps them blocked.
sigset_t blockStopSignals() {
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  return stopSignals;
}

// The site on the server: the folders of the members' pictures, the
// administrator's login and the pages.
void setUpSite(serve::HttpServer& server, const serve::ServeConfig& config,
               const std::string& secret) {
  if (!config.photoFolder.empty()) {
    // The members' pictures live in a folder every server of the site mounts.
    const fs::path photos = fs::absolute(config.photoFolder).lexically_normal();
    for (const char* folder : site::kPhotoFolders) {
      fs::create_directories(photos / folder);
      server.server().mount(folder, (photos / folder).string());
    }
  }
  site::setAdministratorLogin(config.adminName, config.adminPassword, secret);
  site::setDemoSite(config.demoMembers > 0);
  site::registerPages(server.pages());
  if (config.selfTestPages) site::registerSelfTestPages(server.pages());
}

// The database layer: where its files are, its login, the schema, the
// servers and the bounds of their connections.
void configureDatabase(const serve::ServeConfig& config, const std::string& data) {
  db::Config dbConfig;
  dbConfig.dataDir = data;
  dbConfig.localServerName = config.databaseServerName;
  dbConfig.user = config.databaseUser;
  dbConfig.password = config.databasePassword;
  dbConfig.database = config.SqlDatabaseName;
  dbConfig.schema = site::databaseSchema();
  for (const serve::DatabaseServer& s : config.databaseServers)
    dbConfig.servers.push_back({s.name, s.host, s.port, s.sslmode, ""});
  const auto milliseconds = [](double seconds) {
    return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
  };
  dbConfig.serverLimits = {config.databasePoolSize, milliseconds(config.databasePoolWaitSeconds),
                           milliseconds(config.databasePoolIdleSeconds),
                           milliseconds(config.databaseStatementTimeoutSeconds)};
  db::configure(std::move(dbConfig));
}

// On a server the database is made, or given its schema, by its first open;
// an empty one is seeded from a demo file made for it. False (said) when it
// cannot be opened.
bool prepareServerDatabase(const serve::ServeConfig& config, const std::string& data,
                           const db::ConnectionParams& params) {
  db::Connection conn;
  if (!conn.Open(params)) {
    std::cerr << "zurva-serve: cannot open the database " << config.SqlDatabaseName << " on "
              << config.SqlLocalName << "\n";
    return false;
  }
  if (config.demoMembers > 0 && conn.Execute("select count(*) from zurva_user")(0).str() == "0") {
    const std::string file = (fs::path(data) / ("seed-" + config.SqlDatabaseName + ".db")).string();
    std::cerr << "zurva-serve: seeding the demo database " << config.SqlDatabaseName << " on "
              << config.SqlLocalName << " (" << config.demoMembers << " members)\n";
    fs::remove(file);
    seed::createDemoDatabase(file, config.demoMembers, config.demoSeed);
    db::copyDatabase(file, params);
    fs::remove(file);
  }
  return true;
}

// An embedded database: one of an earlier version gets the columns it
// lacks; a missing one is made, with the demo or with none of it.
void prepareDatabaseFile(const serve::ServeConfig& config, const db::ConnectionParams& params) {
  const std::string database = db::databaseFile(config.SqlDatabaseName);
  if (fs::exists(database)) {
    seed::updateSchema(database);
  } else if (config.demoMembers > 0) {
    std::cerr << "zurva-serve: creating the demo database " << database << " ("
              << config.demoMembers << " members)\n";
    seed::createDemoDatabase(database, config.demoMembers, config.demoSeed);
  } else {
    std::cerr << "zurva-serve: creating the database " << database << "\n";
    db::createDatabase(params, db::schemaText());
  }
}

// The database as the pages need it; a site without the demo gets the
// region menus and the gift catalogue where they are missing. False (said)
// when it cannot be opened.
bool prepareDatabase(const serve::ServeConfig& config, const std::string& data,
                     const db::ConnectionParams& params) {
  if (!db::serverNamed(config.SqlLocalName))
    prepareDatabaseFile(config, params);
  else if (!prepareServerDatabase(config, data, params))
    return false;
  if (config.demoMembers > 0) return true;
  db::Connection conn;
  if (!conn.Open(params)) {
    std::cerr << "zurva-serve: cannot open the database " << config.SqlDatabaseName << "\n";
    return false;
  }
  seed::writeSiteData(conn);
  return true;
}

// The component's error log goes where the configuration says (standard
// error by default, beside the server's own error lines); the same line
// again within a minute is counted, not written, so that a flood of one
// failing request cannot fill the disk.
void setErrorLog(const serve::ServeConfig& config) {
  const bool toStandardError = config.errorLog.empty() || config.errorLog == "-";
  setLogFilePath(toStandardError ? "-" : fs::absolute(config.errorLog).string());
  setLogBurstWindow(std::chrono::seconds(60));
}

// Without a configured SMS gateway the demo's own stand-in answers, on the
// port the server got; a site without the demo then has no paid SMS, and
// says so.
void chooseSmsGateway(serve::HttpServer& server, bool demo) {
  if (demo && !server.application().contains("zurva_sms_gateway"))
    server.application().set("zurva_sms_gateway",
                             Variant(VariantArray{Variant(site::demoSmsGateway(server.url()))}));
  if (interaction::smsGatewayAddress(server.application()).empty())
    std::cerr << "zurva-serve: no SMS gateway (application.zurva_sms_gateway): paid SMS is not "
                 "offered, the gift form has no SMS notice\n";
}

// SMS texts carry the site address of the settings: one naming another port
// than this server's sends their readers nowhere.
void warnOfSiteAddress(serve::HttpServer& server, int servedPort) {
  try {
    if (const auto warning =
            site::siteAddressWarning(SiteSettings(server.application()).baseInfo(1), servedPort))
      std::cerr << "zurva-serve: warning: " << *warning << "\n";
  } catch (const std::exception&) {
    // Settings without the field: the pages say so where they read it.
  }
}

// Every page's footer carries the copyright line of the settings: a site
// without the demo that kept the demo's shows the demo's name.
void warnOfDemoFooter(serve::HttpServer& server) {
  try {
    const std::string copyright = SiteSettings(server.application()).baseInfo(4);
    if (copyright.find("演示站") != std::string::npos)
      std::cerr << "zurva-serve: warning: the copyright line of every page's footer (field 4 of "
                   "application.zurva_base_info) is the demo's: \""
                << copyright << "\"\n";
  } catch (const std::exception&) {
    // Settings without the field: the footer leaves it out.
  }
}

// Serves until SIGINT or SIGTERM, then lets the rebuilds and the database
// connections go.
void serveUntilStopped(serve::HttpServer& server, const sigset_t& stopSignals) {
  std::thread stopper([&] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    server.stop();
  });
  server.run();
  // run() also returns when listening fails; wake the stopper either way.
  pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  rebuilds::stop();  // before the connections close: a rebuild may be using its own
  db::releasePooledConnections();
  db::closeAllConnections();
}

int run(int argc, char** argv) {
  const std::optional<Arguments> args = readArguments(argc, argv);
  if (!args) return usage();
  const std::optional<serve::ServeConfig> loaded = loadConfiguration(*args);
  if (!loaded) return usage();
  const serve::ServeConfig& config = *loaded;
  const std::string data = prepareDataFolder(config);
  configureDatabase(config, data);
  requireFileAccess(config, data);
  std::string secret = config.cookieSecret;
  if (secret.empty())
    secret = serve::loadOrCreateSecret((fs::path(data) / "cookie.secret").string());
  const sigset_t stopSignals = blockStopSignals();

  // Bound before the database is made, so that a port in use stops at once.
  serve::HttpServer server(config, secret);
  setUpSite(server, config, secret);
  const int servedPort = server.bind();

  const db::ConnectionParams params{config.SqlLocalName, config.SqlUserName, config.SqlPassword,
                                    config.SqlDatabaseName};
  if (!prepareDatabase(config, data, params)) return 1;
  server.prepareSessions();
  // The logins' and the registration's counts are the site's, whichever
  // instance a client reaches, and outlive a restart.
  server.shareLimits();
  site::setRegistrationBudget(config.registrationLimit.accepted,
                              config.registrationLimit.perSeconds);
  // The demo members' pictures; a site without the demo has only the files
  // its members uploaded.
  if (config.demoMembers > 0) site::writeDemoPictures(server.server(), params);
  setErrorLog(config);
  chooseSmsGateway(server, config.demoMembers > 0);
  warnOfSiteAddress(server, servedPort);
  if (config.demoMembers == 0) warnOfDemoFooter(server);
  std::cout << "zurva-serve: serving " << server.url() << std::endl;
  serveUntilStopped(server, stopSignals);
  return 0;
}

}  // namespace

// jemalloc, which the optimised server allocates with, reads its options
// here: one arena per core, a thread allocating from the arena of the core
// it runs on, instead of four arenas per core. Each arena keeps the pages
// freed in it for some seconds; with 64 workers spread over 32 arenas, a run
// of purchases left the server 60 MB larger than one arena per core does, at
// the same speed. (The sanitizer build, on the C library's allocator, has no
// reader of it.)
extern "C" {
extern const char* malloc_conf;
const char* malloc_conf = "percpu_arena:percpu";
}

int main(int argc, char** argv) {
  // Keep blocks up to 1 MB (a compressor's state, a picture being sent) in
  // the heap instead of mapping fresh pages for each and returning them to
  // the system at once: fresh pages cost far more than the work done in them.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  mallopt(M_TRIM_THRESHOLD, 8 << 20);
  // One heap for every two cores instead of eight per core: with one worker
  // thread per connection (64), the free memory each heap keeps adds up to
  // hundreds of megabytes.
  mallopt(M_ARENA_MAX, static_cast<int>(std::max(2u, std::thread::hardware_concurrency() / 2)));
  // Whatever the server makes (the database with its -wal and -shm files,
  // the cookie secret, the logs) is for its own user only: the database holds
  // password digests, mobile and ID numbers. An umask of the environment that
  // takes more away still does.
  ::umask(::umask(0) | 077);
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "zurva-serve: " << e.what() << "\n";
    return 1;
  }
}
