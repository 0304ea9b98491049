// The files and folders the server writes, checked at its start against what
// its user may do with them: a server started by a service's own user on a
// data folder that another user (root) made stops at once, naming the file,
// what it needs of it and how to give it, instead of failing at the first
// write with a message that names nothing.
#pragma once

#include <string>
#include <vector>

namespace zurvafun::serve {

struct NeededAccess {
  enum class Use {
    Read,       // a file the server reads
    ReadWrite,  // a file the server reads and writes
    MakeFiles,  // a folder the server makes and writes files in
  };
  std::string path;
  Use use = Use::Read;
  // What it is to the server ("the database file"), and, for a folder, what
  // the server makes in it.
  std::string what;
  std::string holds;
};

// Throws std::runtime_error for the first of `needed` that exists and that
// this process's user (its effective ids) cannot use as it needs to: the
// message names the file, its owner and mode, the user and what he needs.
// Missing ones pass (the server makes them, or says so when it cannot).
void requireAccess(const std::vector<NeededAccess>& needed);

// Those of `files` that exist and that users other than their owner may
// read or write (a database made by an earlier version, before the server
// made its files for its own user only), each with its mode.
std::vector<std::string> openToOthers(const std::vector<std::string>& files);

}  // namespace zurvafun::serve
