// The static files of the demo site that copy the component's output.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "framework/zurva.h"
#include "host/test_host.h"
#include "runtime/gbk.h"
#include "runtime/text.h"
#include "site/site_page.h"

namespace zurvafun::testing {
namespace {

// The pages that load the city table as a file get the bytes they would
// have carried inline: the component's table in the pages' GB2312.
TEST(SiteFilesTest, TheCityTableFileIsTheComponentsTable) {
  std::ifstream in(std::string(ZURVA_SOURCE_DIR "/site/www") + std::string(site::kCityTableFile),
                   std::ios::binary);
  ASSERT_TRUE(in);
  std::ostringstream file;
  file << in.rdbuf();
  host::TestHost host;
  zurva z;
  EXPECT_TRUE(file.str() == gbk::fromUtf8(z.allcitymenu().str()))
      << "site/www/js/citytable.js differs from allcitymenu(): write its output there in GB2312";
}

// Every grade badge the component's grade display links is a picture of the
// site wide enough for the grade's name (twelve pixels a character) and
// drawn in more than a background and a fill, as a picture with the name
// written on it is: a plain bar of colour tells nobody the grade.
TEST(SiteFilesTest, TheGradeBadgesAreWideEnoughPicturesForTheGradesName) {
  host::TestHost host;
  zurva z;
  for (int grade : {0, 2, 3}) {
    SCOPED_TRACE(grade);
    const std::string badge = z.dj(grade).str();
    const size_t from = badge.find("src='");
    ASSERT_NE(from, std::string::npos) << badge;
    const std::string path = badge.substr(from + 5, badge.find('\'', from + 5) - from - 5);
    std::ifstream in(std::string(ZURVA_SOURCE_DIR "/site/www") + path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    std::ostringstream file;
    file << in.rdbuf();
    const std::string gif = file.str();
    ASSERT_GE(gif.size(), 13u);
    ASSERT_EQ(gif.substr(0, 6), "GIF89a") << path;
    const auto byte = [&](size_t at) { return static_cast<unsigned char>(gif[at]); };
    const int width = byte(6) | byte(7) << 8, height = byte(8) | byte(9) << 8;
    const int characters = int(Len(z.dj1(grade).str()));
    EXPECT_GE(width, 12 * characters) << path;
    EXPECT_GE(height, 12) << path;
    // The colour table's size (2 to 256 colours) is in the low bits of the
    // flags byte, when it has one.
    const bool table = byte(10) & 0x80;
    EXPECT_TRUE(table && (2 << (byte(10) & 7)) > 4) << path << ": a bar of one colour";
  }
}

}  // namespace
}  // namespace zurvafun::testing
