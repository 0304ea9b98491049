// The path of a request as the HTTP host reads it: decoded once, here, and
// refused here when it is not a path the site serves, so that the page
// lookup, a guarded folder's guard and the file mapping all read one and the
// same text. The file mapping (host::Server::MapPath) also takes "\" as a
// separator and steps over "." and "..", for the component's own paths; a
// request path that reaches it holds none of them, so the guard, which
// matches folders by "/" alone, always sees the folder the file is in.
#pragma once

#include <string>
#include <string_view>

namespace zurvafun::serve {

struct RequestPath {
  // 0 when the path is served; otherwise the status it is answered with:
  // 400 for a path that is none (no leading "/", a control character, a
  // "\" sent as it is or escaped), 403 for one with a segment that starts
  // with "." (".", "..", a hidden file), with "\" counting as a separator
  // there too.
  int refusal = 0;
  // The path as text: percent escapes decoded once (the bytes read as UTF-8
  // when they are valid UTF-8, else as GBK), "%2F" a "/" like any other;
  // runs of "/" kept as sent (a page is found only under its own path).
  std::string path;
};

// Reads the path part of a request target (before any "?").
RequestPath readRequestPath(std::string_view rawPath);

// The site path of the file that a read request path names, as both the
// guard of its folder and the file mapping take it: runs of "/" as one.
std::string filePathOf(std::string_view path);

}  // namespace zurvafun::serve
