// Writes a JPEG picture made by libjpeg to its standard output, for the tests
// and load scripts that need a picture of a given size at run time (a
// camera's, a hostile one) without keeping it as a file:
//
//   make-test-jpeg WIDTH HEIGHT [quality=Q] [grain=G] [progressive]
//                  [orientation=N] [wholepicturescans] > picture.jpg
//
// grain: how far each pixel strays from a smooth picture (0..255), which
// makes the file larger; orientation: the Exif orientation (6: a camera held
// upright); wholepicturescans: a progressive script whose scans each pass
// over the whole picture, bit by bit (the most costly picture of its size
// that the upload's bounds still let the decoder start on).
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "tests/site/jpeg_files.h"

int main(int argc, char** argv) {
  using namespace zurvafun::jpeg_files;
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: %s WIDTH HEIGHT [quality=Q] [grain=G] [progressive] [orientation=N] "
                 "[wholepicturescans]\n",
                 argv[0]);
    return 2;
  }
  Picture picture{.width = std::atoi(argv[1]), .height = std::atoi(argv[2])};
  for (int i = 3; i < argc; ++i) {
    const std::string_view option = argv[i];
    const auto value = [&](std::string_view name) {
      return option.starts_with(name) ? std::atoi(argv[i] + name.size()) : -1;
    };
    if (value("quality=") >= 0) {
      picture.quality = value("quality=");
    } else if (value("grain=") >= 0) {
      picture.grain = value("grain=");
    } else if (value("orientation=") >= 0) {
      picture.orientation = value("orientation=");
    } else if (option == "progressive") {
      picture.progressive = true;
    } else if (option == "wholepicturescans") {
      picture.script = bitsApart(picture.components, {{1, 63}});
    } else {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }
  try {
    const std::string bytes = encode(picture);
    return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
