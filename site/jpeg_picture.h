// What an uploaded file must be to enter an album: a JPEG picture. The
// whole file is decoded (libjpeg): its header with the picture's dimensions,
// then every line, so that a file that only begins and ends like a JPEG (a
// page of text between the first and the last bytes) is refused. Whatever
// the file, the check costs well under a tenth of a second of CPU: the
// header's dimensions and the number of scans are bounded before decoding,
// the decoder's work while it runs.
#pragma once

#include <cstddef>
#include <string_view>

namespace zurvafun::site {

// The largest picture taken, each side and its pixels in all. A profile
// photo needs no more than 6 megapixels (3072 x 2048: three times what a
// full-HD screen shows, and the pages show a photo at most at its own size),
// and the decoder's memory and work grow with the pixels.
inline constexpr int kMaxPictureSide = 4096;
inline constexpr long kMaxPicturePixels = 3072L * 2048;

// The most scans taken. A sequential picture has one scan, or one per
// component; the progressive scripts of encoders have about ten (the
// usual one: 10 for a colour picture, 6 for a grey one). A valid
// progression may split every coefficient and every bit of it into scans of
// their own, hundreds of scans that each cost a pass over the picture: such
// a file is no photo and is refused before decoding.
inline constexpr int kMaxPictureScans = 40;

// The decoder's work budget for a picture of several scans (progressive),
// whose scans each pass over the blocks of their components: every block a
// scan decodes costs kWorkOfABlock units, the cost of reaching it, plus one
// per coefficient of the scan's band (the decoder visits them all, even where
// the data says nothing of them). The usual progressive script costs about
// 300 units per block of a colour picture of full colour resolution; the
// budget is a fifth more for the largest picture, so that the pictures
// encoders write pass and a hostile one is stopped after some 50 ms of CPU.
inline constexpr long kWorkOfABlock = 32;
inline constexpr long kMaxDecodingWork = 360 * (3 * kMaxPicturePixels / 64);

struct JpegCheck {
  enum class Result {
    Picture,      // a JPEG that decodes whole, without a fault
    NotAPicture,  // anything else
    TooLarge,     // a JPEG beyond the largest picture taken (its header's
                  // dimensions), or costing more to decode than one: more
                  // scans than taken, or work beyond the budget
  };
  Result result = Result::NotAPicture;
  int width = 0;  // the dimensions its header gives (Picture, TooLarge)
  int height = 0;
  // Picture: the picture's bytes, from the start up to and with its end
  // marker; bytes after it are no part of the picture.
  std::size_t length = 0;
};

JpegCheck checkJpeg(std::string_view bytes);

}  // namespace zurvafun::site
