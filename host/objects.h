// The objects a component makes through Server.CreateObject: the file system
// object and the outgoing-HTTP request object. The database objects are the
// project's own db layer; CreateObject only proves they are installed.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/host.h"

namespace zurvafun::host {

class FileSystemObject : public HostObject {
 public:
  using HostObject::HostObject;
  bool FileExists(std::string_view path) const;
  bool FolderExists(std::string_view path) const;
  // Deletes a file; a missing file raises error 53.
  void DeleteFile(std::string_view path) const;
  // Appends text to a file, creating it; a missing folder raises error 76.
  void AppendText(std::string_view path, std::string_view text) const;
  // Replaces a file's text, creating it; a missing folder raises error 76.
  void WriteText(std::string_view path, std::string_view text) const;
};

// An outgoing HTTP request: GET or POST to an http or https URL, 10-second
// timeout. Failures raise run-time errors with a description. At most
// outgoingRequestLimit() requests of the whole process wait for their
// answers at once: Send finding that many under way waits its turn (see
// OutgoingRequestWaits) and, when none comes, fails with the error of a
// server that cannot be reached, before anything is sent, so that a server
// that takes connections and never answers holds no more than that many
// threads for long.
class XmlHttpRequest : public HostObject {
 public:
  using HostObject::HostObject;
  // Starts a request; the headers of an earlier one are forgotten.
  void Open(std::string_view method, std::string_view url, bool async = false);
  // One header of the opened request, sent as given; setting a name again
  // (in any case) replaces its value. Before Open, or with a name that is
  // not a header name or a value holding a line break (or NUL), raises error 5.
  void setRequestHeader(std::string_view name, std::string_view value);
  void Send(std::string_view body = {});
  long Status() const { return status_; }
  // The response body decoded as text (GBK, or UTF-8 when the response says so).
  const std::string& ResponseText() const { return responseText_; }
  const std::string& ResponseBody() const { return responseBody_; }

 private:
  std::string method_ = "GET";
  std::string url_;
  std::vector<std::pair<std::string, std::string>> headers_;
  long status_ = 0;
  std::string responseText_;
  std::string responseBody_;
};

// The outgoing requests that may wait for their answers at once, in the
// whole process (kDefaultOutgoingRequestLimit until set; at least 1).
inline constexpr int kDefaultOutgoingRequestLimit = 4;
void setOutgoingRequestLimit(int requests);
int outgoingRequestLimit();

// How long a request beyond the bound waits for its turn: at most `longest`
// in all, and no longer once the requests under way have been unanswered,
// with none ending or starting, for `stalled` (a server that takes
// connections and never answers: the request gives up then, and the next
// ones at once, until one of those under way ends).
struct OutgoingRequestWaits {
  std::chrono::milliseconds longest{5000};
  std::chrono::milliseconds stalled{2000};
};
void setOutgoingRequestWaits(OutgoingRequestWaits waits);

// Makes the object for a program identifier, or null for an unknown one.
std::shared_ptr<HostObject> createHostObject(std::string_view progId, const Server& server);

// Whether a URL may be fetched: http and https only.
bool fetchableUrl(std::string_view url);

}  // namespace zurvafun::host
