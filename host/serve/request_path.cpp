#include "host/serve/request_path.h"

#include "host/serve/form.h"

namespace zurvafun::serve {

namespace {

// A segment that starts with "." may not be reached ("..", hidden files);
// control characters make the request bad. Whichever comes first decides.
int dotOrControl(std::string_view path) {
  bool segmentStart = true;
  for (char c : path) {
    if (static_cast<unsigned char>(c) < 32 || c == 127) return 400;
    if (c == '/' || c == '\\') {
      segmentStart = true;
      continue;
    }
    if (segmentStart && c == '.') return 403;
    segmentStart = false;
  }
  return 0;
}

}  // namespace

RequestPath readRequestPath(std::string_view rawPath) {
  if (rawPath.empty() || rawPath.front() != '/') return {400, {}};
  RequestPath read{0, pathBytesToText(percentDecode(rawPath, false))};
  read.refusal = dotOrControl(read.path);
  // No browser sends a "\" in a path (it sends "/" for one), and the file
  // mapping would read it as a separator where a folder's guard does not.
  if (read.refusal == 0 && read.path.find('\\') != std::string::npos) read.refusal = 400;
  if (read.refusal != 0) read.path.clear();
  return read;
}

std::string filePathOf(std::string_view path) {
  std::string file;
  file.reserve(path.size());
  for (char c : path)
    if (c != '/' || file.empty() || file.back() != '/') file += c;
  return file;
}

}  // namespace zurvafun::serve
