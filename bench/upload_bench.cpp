// Benchmark of a picture upload's check and storing, as the album upload
// runs them for each post: the base64 text of the form decoded, the size
// limit (200 KB, the site's default), the picture decoded whole under its
// bounds, then, for a picture taken, its bytes up to its end marker written as
// the full-size file and the thumbnail. One benchmark per file, all within
// the size limit: pictures as cameras and editors write them, up to the
// largest taken, and hostile ones: hundreds of valid scans, a header that
// declares 10000 x 3000 pixels, scans that each pass over the whole largest
// picture, corrupt data (a picture cut short, noise in its data), a page
// after the picture's end. The CPU column is
// the cost of one upload; the label says what became of it.
//
// Run: build/upload_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/zurva.h"
#include "host/test_host.h"
#include "site/photo_upload.h"
#include "tests/site/jpeg_files.h"
#include "tests/site/page_context.h"

namespace {

using namespace zurvafun;
using jpeg_files::Picture;
namespace fs = std::filesystem;

constexpr std::size_t kSizeLimit = 200 * 1024;

std::string base64(const std::string& bytes) {
  std::string text(4 * ((bytes.size() + 2) / 3), '\0');
  EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                  reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
  return text;
}

std::string camera() {
  return jpeg_files::encode({.width = 1600, .height = 1200, .grain = 10, .progressive = true});
}

// The files, each made once.
struct File {
  const char* name;
  std::string bytes;
};

const std::vector<File>& files() {
  static const std::vector<File> made = [] {
    const std::string photo = camera();
    const std::string page = "<html><body><script>alert(document.cookie)</script></body></html>";
    std::string noise(1024, '\0');
    std::uint32_t seed = 2463534242u;
    for (char& c : noise) seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5, c = char(seed);
    const std::string manyScans = jpeg_files::encode(
        {.width = 1600, .height = 1200, .components = 1, .script = jpeg_files::everyBitApart(1)});
    return std::vector<File>{
        {"Camera1600x1200Progressive", photo},
        {"Largest3072x2048OneScan",
         jpeg_files::encode({.width = 3072, .height = 2048, .quality = 40, .grain = 4})},
        {"Largest3072x2048ProgressiveFullColour", jpeg_files::encode({.width = 3072,
                                                                      .height = 2048,
                                                                      .fullChroma = true,
                                                                      .quality = 30,
                                                                      .progressive = true})},
        {"Hostile694Scans1600x1200", manyScans},
        {"HostileHeader10000x3000", jpeg_files::withDimensions(manyScans, 10000, 3000)},
        {"HostileLargestWholePictureScans",
         jpeg_files::encode({.width = 3072,
                             .height = 2048,
                             .fullChroma = true,
                             .script = jpeg_files::bitsApart(3, {{1, 63}})})},
        {"CorruptCutInHalf", photo.substr(0, photo.size() / 2)},
        {"CorruptDataNoiseInTheMiddle",
         photo.substr(0, photo.size() / 2) + noise + photo.substr(photo.size() / 2 + noise.size())},
        {"TrailingPageAfterThePicture", photo + std::string(40 * 1024, ' ') + page},
    };
  }();
  return made;
}

void BM_Upload(benchmark::State& state, const File& file) {
  if (file.bytes.size() > kSizeLimit) {
    state.SkipWithError("the file is beyond the size limit");
    return;
  }
  const std::string photodata = base64(file.bytes);
  const fs::path folder =
      fs::temp_directory_path() / ("upload_bench_" + std::to_string(::getpid()));
  std::string label;
  for (auto _ : state) {
    host::TestHost h;
    h.request().QueryString.add("act", "upload");
    h.request().Form.add("photodata", photodata);
    serve::PageContext p = site::pageContextOf(h);
    zurva z;
    try {
      const std::string picture = site::postedPicture(z, p, 1);
      for (const char* kind : {"up_article", "mup_article"})
        site::writePictureFile(folder / kind / "photo.jpg", picture);
      label = "stored " + std::to_string(picture.size()) + " of " +
              std::to_string(file.bytes.size()) + " bytes";
    } catch (const VbError& e) {
      if (!e.isRequestEnd()) throw;
      const std::string& body = h.response().body();
      const std::size_t alert = body.find("alert('");
      label = alert == std::string::npos
                  ? "refused"
                  : body.substr(alert + 7, body.find('\'', alert + 7) - alert - 7);
    }
  }
  fs::remove_all(folder);
  state.SetLabel(label);
  state.counters["KB"] = double(file.bytes.size()) / 1024;
}

const int registered = [] {
  for (const File& file : files())
    benchmark::RegisterBenchmark(("BM_Upload/" + std::string(file.name)).c_str(), BM_Upload, file)
        ->Unit(benchmark::kMillisecond);
  return 0;
}();

}  // namespace

BENCHMARK_MAIN();
