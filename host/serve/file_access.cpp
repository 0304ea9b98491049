/*
 * Checks, before the server opens them, that its effective user can read, write, or make files in
 * each needed path, and throws a message naming the path, its owner and mode, that user, and a
 * remedy. Paths that do not exist are skipped. A second check lists files whose mode grants the
 * group or others any access.
 */
#include "host/serve/file_access.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

namespace zurvafun::serve {

namespace {

// Falls back to the numeric id when the system has no entry for it.
std::string userName(uid_t uid) {
  if (const passwd* p = ::getpwuid(uid)) return p->pw_name;
  return std::to_string(uid);
}

std::string groupName(gid_t gid) {
  if (const group* g = ::getgrgid(gid)) return g->gr_name;
  return std::to_string(gid);
}

// Keeps the permission, setuid, setgid and sticky bits as four octal digits, e.g. 0640.
std::string octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", unsigned(mode & 07777));
  return text;
}

}  // namespace

void requireAccess(const std::vector<NeededAccess>& needed) {
  for (const NeededAccess& n : needed) {
    struct stat st {};
    // A missing path passes here.
    if (::stat(n.path.c_str(), &st) != 0) continue;
    int mode = R_OK;
    std::string verb = "read", needs = "to read it";
    if (n.use == NeededAccess::Use::ReadWrite) {
      mode = R_OK | W_OK;
      verb = "write";
      needs = "to read and write it";
    } else if (n.use == NeededAccess::Use::MakeFiles) {
      // Execute permission on a folder is what lets files in it be reached and made.
      mode = R_OK | W_OK | X_OK;
      verb = "write in";
      needs = "to make and write files in it (" + n.holds + ")";
    }
    // Against the effective ids, as the opens that follow are; root passes
    // unless the file system is read-only or the file immutable.
    if (::faccessat(AT_FDCWD, n.path.c_str(), mode, AT_EACCESS) == 0) continue;
    // Saved at once, since the name lookups below may change errno.
    const int error = errno;
    const std::string user = userName(::geteuid());
    std::string remedy = "give it to that user (chown " +
                         std::string(n.use == NeededAccess::Use::MakeFiles ? "-R " : "") + user +
                         ": " + n.path + ")";
    // For these two errors, changing the owner would not help, so their remedy replaces the chown
    // advice.
    if (error == EROFS) remedy = "the file system that holds it is mounted read-only";
    if (error == EPERM) remedy = "it is marked immutable (lsattr shows the i; chattr -i lifts it)";
    throw std::runtime_error("cannot " + verb + " " + n.what + " " + n.path + " (owner " +
                             userName(st.st_uid) + ":" + groupName(st.st_gid) + ", mode " +
                             octal(st.st_mode) + "): the server's user " + user + " needs " +
                             needs + "; " + remedy);
  }
}

std::vector<std::string> openToOthers(const std::vector<std::string>& files) {
  std::vector<std::string> open;
  for (const std::string& file : files) {
    struct stat st {};
    // Any group or other bit counts: mode 0640 leaves 040 and is listed, while 0600 is not.
    if (::stat(file.c_str(), &st) == 0 && (st.st_mode & 077) != 0)
      open.push_back(file + " (mode " + octal(st.st_mode) + ")");
  }
  return open;
}

}  // namespace zurvafun::serve
