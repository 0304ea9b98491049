// The upload's picture check: a JPEG that decodes whole is a picture, with
// the dimensions of its header and its length up to its end marker; anything
// that only looks like one is not; a JPEG that would cost the server more
// than the largest picture taken is refused before or while it decodes.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "site/jpeg_picture.h"
#include "tests/site/jpeg_files.h"

namespace zurvafun::site {
namespace {

using jpeg_files::Picture;
using jpeg_files::withDimensions;

std::string demoPicture() {
  std::ifstream in(ZURVA_SOURCE_DIR "/site/www/images/demo/portrait1.jpg", std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The first `scans` scans of the script that gives every coefficient and
// every bit a scan of its own, for a small grey picture.
std::string greyWithScans(std::size_t scans, int side = 64) {
  std::vector<jpeg_files::Scan> script = jpeg_files::everyBitApart(1);
  if (scans < script.size()) script.resize(scans);
  return jpeg_files::encode({.width = side, .height = side, .components = 1, .script = script});
}

TEST(JpegPicture, APictureDecodesWithTheDimensionsOfItsHeader) {
  const std::string jpeg = demoPicture();
  const JpegCheck check = checkJpeg(jpeg);
  EXPECT_EQ(check.result, JpegCheck::Result::Picture);
  EXPECT_GT(check.width, 0);
  EXPECT_GT(check.height, 0);
  EXPECT_EQ(check.length, jpeg.size());
}

TEST(JpegPicture, WhatOnlyLooksLikeAJpegIsNoPicture) {
  const std::string jpeg = demoPicture();
  const std::string page = "<html><script>alert(document.cookie)</script></html>";
  const std::string progressive = greyWithScans(20);
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"nothing", ""},
      {"a page between the JPEG's first three and last two bytes",
       "\xFF\xD8\xFF" + page + "\xFF\xD9"},
      {"the picture cut short", jpeg.substr(0, jpeg.size() / 2)},
      {"the header alone", jpeg.substr(0, 200)},
      {"the picture's data overwritten by a page",
       jpeg.substr(0, jpeg.size() - page.size() - 2) + page + "\xFF\xD9"},
      {"a frame of no pixels", withDimensions(jpeg, 0, 0)},
      {"a progressive picture cut short after its first scans",
       progressive.substr(0, progressive.size() * 3 / 4)},
      {"a PNG", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10\x08\x02\0\0\0", 29)},
      {"a GIF",
       "GIF89a\x10\0\x10\0\x80\0\0\xFF\xFF\xFF\0\0\0,\0\0\0\0\x10\0\x10\0\0\x02\x02\x44\x01\0;"},
      {"text", page},
  };
  for (const auto& c : cases)
    EXPECT_EQ(checkJpeg(c.bytes).result, JpegCheck::Result::NotAPicture) << c.what;
}

TEST(JpegPicture, AHeaderBeyondTheLargestPictureIsRefusedBeforeDecoding) {
  const std::string jpeg = demoPicture();
  for (const auto& [width, height] : {std::pair{kMaxPictureSide + 1, 10}, std::pair{10, 65000},
                                      std::pair{kMaxPictureSide, kMaxPictureSide}}) {
    const JpegCheck check = checkJpeg(withDimensions(jpeg, width, height));
    EXPECT_EQ(check.result, JpegCheck::Result::TooLarge) << width << "x" << height;
    EXPECT_EQ(check.width, width);
    EXPECT_EQ(check.height, height);
  }
}

// The largest pictures taken, in the shapes encoders write them, decode within
// the bounds: the budget leaves room for the costliest usual script (a
// progressive picture at full colour resolution), and a script of as many
// scans as taken passes.
TEST(JpegPicture, PicturesAsEncodersWriteThemAreTaken) {
  constexpr int kLongSide = kMaxPictureSide;
  constexpr int kShortSide = int(kMaxPicturePixels / kMaxPictureSide);
  const struct {
    const char* what;
    Picture picture;
  } cases[] = {
      {"grey, one scan", {.width = 640, .height = 480, .components = 1}},
      {"colour, one scan, the largest picture",
       {.width = 3072, .height = 2048, .quality = 90, .grain = 20}},
      {"colour, progressive, the largest picture at full colour resolution",
       {.width = 3072, .height = 2048, .fullChroma = true, .grain = 10, .progressive = true}},
      {"colour, progressive, the longest side",
       {.width = kShortSide, .height = kLongSide, .fullChroma = true, .progressive = true}},
      {"colour, progressive, arithmetic coding",
       {.width = 800, .height = 600, .grain = 10, .progressive = true, .arithmetic = true}},
  };
  for (const auto& c : cases) {
    const std::string jpeg = jpeg_files::encode(c.picture);
    const JpegCheck check = checkJpeg(jpeg);
    EXPECT_EQ(check.result, JpegCheck::Result::Picture) << c.what;
    EXPECT_EQ(check.width, c.picture.width) << c.what;
    EXPECT_EQ(check.height, c.picture.height) << c.what;
    EXPECT_EQ(check.length, jpeg.size()) << c.what;
  }
  EXPECT_EQ(checkJpeg(greyWithScans(kMaxPictureScans)).result, JpegCheck::Result::Picture);
}

// Valid JPEGs that would cost far more than the largest picture: the scans
// are counted before decoding, the decoder's work is bounded while it runs.
TEST(JpegPicture, AJpegCostingMoreThanTheLargestPictureIsRefused) {
  const std::string manyScans = greyWithScans(10000);
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"every coefficient and every bit in a scan of its own", manyScans},
      {"one scan more than taken", greyWithScans(kMaxPictureScans + 1)},
      {"as many scans with a header of 10000 x 3000", withDimensions(manyScans, 10000, 3000)},
      {"the largest grey picture, every band's bits in scans of their own",
       jpeg_files::encode({.width = 3072,
                           .height = 2048,
                           .components = 1,
                           .script = jpeg_files::bitsApart(1, {{1, 21}, {22, 42}, {43, 63}})})},
      {"the largest picture in full colour, its scans few but of the whole picture",
       jpeg_files::encode({.width = 3072,
                           .height = 2048,
                           .fullChroma = true,
                           .script = jpeg_files::dcBitApart(3)})},
  };
  for (const auto& c : cases)
    EXPECT_EQ(checkJpeg(c.bytes).result, JpegCheck::Result::TooLarge) << c.what;
}

// What follows the end marker is no part of the picture; an end marker
// inside a segment (a picture carried in the picture's metadata) is not its
// end, nor are that picture's scans its scans.
TEST(JpegPicture, ThePictureEndsAtItsEndMarker) {
  const std::string demo = demoPicture();
  const std::string progressive =
      jpeg_files::encode({.width = 320, .height = 240, .progressive = true});
  const std::string carried = greyWithScans(10000, 16);
  ASSERT_LT(carried.size() + 2, 65536u);
  const std::size_t segment = carried.size() + 2;
  const std::string carrying = demo.substr(0, 2) + "\xFF\xE1" + char(segment >> 8) +
                               char(segment & 0xFF) + carried + demo.substr(2);
  const struct {
    const char* what;
    std::string picture, after;
  } cases[] = {
      {"a page after the picture", demo, "<script>alert(document.cookie)</script>"},
      {"another picture after the picture", demo, progressive},
      {"zeros after a progressive picture", progressive, std::string(100, '\0')},
      {"a picture with many scans in a segment", carrying, ""},
  };
  for (const auto& c : cases) {
    const JpegCheck check = checkJpeg(c.picture + c.after);
    EXPECT_EQ(check.result, JpegCheck::Result::Picture) << c.what;
    EXPECT_EQ(check.length, c.picture.size()) << c.what;
  }
}

}  // namespace
}  // namespace zurvafun::site
