// JPEG files made in code for the upload's tests and its benchmark: pictures
// such as a camera or an editor writes, and hostile ones (a progressive
// script of hundreds of scans, a frame header that declares another size,
// bytes after the picture's end). libjpeg writes them; nothing is kept in git.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <jpeglib.h>

namespace zurvafun::jpeg_files {

// One scan of a progressive script: the components it carries, its band of
// coefficients (first..last, 0 the DC one) and its bits (successive
// approximation: `high` the bit the band's previous scan stopped at, 0 for
// its first scan; `low` the bit this scan stops at).
struct Scan {
  std::vector<int> components;
  int first = 0, last = 0, high = 0, low = 0;
};

struct Picture {
  int width = 640;
  int height = 480;
  int components = 3;       // 1 grey, 3 colour (YCbCr)
  bool fullChroma = false;  // colour at full resolution (4:4:4), else halved both ways
  int quality = 80;
  // Grain: how far each pixel strays from the smooth picture (0..255); the
  // more, the larger the file at one quality.
  int grain = 0;
  bool progressive = false;       // the library's own progressive script
  bool arithmetic = false;        // arithmetic coding instead of Huffman coding
  std::vector<Scan> script = {};  // a script of its own, when not empty
  // The Exif orientation a camera writes (1..8: 6 is turned a quarter to
  // the right for viewing), 0 for none; with one, the file begins as a
  // camera's does, with its Exif segment instead of the JFIF one.
  int orientation = 0;
};

// The largest successive approximation the encoder takes for 8-bit samples.
inline constexpr int kTopBit = 10;

// A script of the DC band over all components at once, then for each
// component each band of `bands` (first..last coefficient) in a scan of its
// own down to kTopBit, and a scan for each further bit: every scan of a band
// visits the band's coefficients in every block.
inline std::vector<Scan> bitsApart(int components, const std::vector<std::pair<int, int>>& bands) {
  std::vector<int> all;
  for (int c = 0; c < components; ++c) all.push_back(c);
  std::vector<Scan> script{{all, 0, 0, 0, 0}};
  for (int c = 0; c < components; ++c)
    for (const auto& [first, last] : bands) {
      script.push_back({{c}, first, last, 0, kTopBit});
      for (int bit = kTopBit; bit > 0; --bit) script.push_back({{c}, first, last, bit, bit - 1});
    }
  return script;
}

// The script that gives every coefficient of every component a scan of its
// own, then a scan for each of its further bits: the most scans a valid
// progression with the encoder's precision has (1 + 63 * 11 for grey).
inline std::vector<Scan> everyBitApart(int components) {
  std::vector<std::pair<int, int>> bands;
  for (int k = 1; k < 64; ++k) bands.emplace_back(k, k);
  return bitsApart(components, bands);
}

// The scans of the DC band alone (its first scan and one per further bit,
// over all components at once), then each component's AC band in one scan:
// a short script whose scans each cover the whole picture.
inline std::vector<Scan> dcBitApart(int components) {
  std::vector<int> all;
  for (int c = 0; c < components; ++c) all.push_back(c);
  std::vector<Scan> script{{all, 0, 0, 0, kTopBit}};
  for (int bit = kTopBit; bit > 0; --bit) script.push_back({all, 0, 0, bit, bit - 1});
  for (int c = 0; c < components; ++c) script.push_back({{c}, 1, 63, 0, 0});
  return script;
}

namespace detail {

struct Failure {
  jpeg_error_mgr manager;
  std::jmp_buf back;
};

inline void fail(j_common_ptr info) {
  std::longjmp(reinterpret_cast<Failure*>(info->err)->back, 1);
}

// A smooth picture with grain: the same bytes on every run.
inline std::vector<JSAMPLE> pixels(const Picture& p) {
  std::vector<JSAMPLE> samples(std::size_t(p.width) * p.height * p.components);
  std::uint32_t seed = 2463534242u;
  std::size_t i = 0;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      for (int c = 0; c < p.components; ++c) {
        seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
        const int smooth = (x * (c + 1) * 255 / p.width + y * 255 / p.height) / 2;
        const int noise = p.grain == 0 ? 0 : int(seed % unsigned(2 * p.grain + 1)) - p.grain;
        const int v = smooth + noise;
        samples[i++] = JSAMPLE(v < 0 ? 0 : v > 255 ? 255 : v);
      }
  return samples;
}

// An Exif segment's data that says only the orientation: the TIFF header
// (big-endian), one directory of one entry (tag 0x0112, a short), no next
// directory.
inline std::string exifOrientation(int orientation) {
  std::string data("Exif\0\0MM\0\x2A\0\0\0\x08", 14);  // the TIFF header
  data += std::string("\0\x01", 2);                    // one entry
  data += std::string("\x01\x12\0\x03\0\0\0\x01\0", 9) + char(orientation) + std::string(2, '\0');
  data += std::string(4, '\0');  // no next directory
  return data;
}

}  // namespace detail

inline std::string encode(const Picture& p) {
  const std::vector<JSAMPLE> samples = detail::pixels(p);
  std::vector<jpeg_scan_info> scans;
  for (const Scan& s : p.script) {
    jpeg_scan_info info{};
    info.comps_in_scan = int(s.components.size());
    for (std::size_t i = 0; i < s.components.size(); ++i) info.component_index[i] = s.components[i];
    info.Ss = s.first, info.Se = s.last, info.Ah = s.high, info.Al = s.low;
    scans.push_back(info);
  }
  jpeg_compress_struct info{};
  detail::Failure failure{};
  info.err = jpeg_std_error(&failure.manager);
  failure.manager.error_exit = detail::fail;
  unsigned char* out = nullptr;
  unsigned long size = 0;
  if (setjmp(failure.back)) {
    char message[JMSG_LENGTH_MAX];
    (*info.err->format_message)(reinterpret_cast<j_common_ptr>(&info), message);
    jpeg_destroy_compress(&info);
    std::free(out);
    throw std::runtime_error(std::string("libjpeg: ") + message);
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = JDIMENSION(p.width);
  info.image_height = JDIMENSION(p.height);
  info.input_components = p.components;
  info.in_color_space = p.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, p.quality, TRUE);
  if (p.components == 3 && p.fullChroma)
    info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = 1;
  if (p.progressive) jpeg_simple_progression(&info);
  info.arith_code = p.arithmetic ? TRUE : FALSE;
  if (!scans.empty()) {
    info.scan_info = scans.data();
    info.num_scans = int(scans.size());
  }
  if (p.orientation != 0) info.write_JFIF_header = FALSE;
  jpeg_start_compress(&info, TRUE);
  if (p.orientation != 0) {
    const std::string exif = detail::exifOrientation(p.orientation);
    jpeg_write_marker(&info, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(exif.data()),
                      unsigned(exif.size()));
  }
  const JDIMENSION stride = JDIMENSION(p.width * p.components);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPLE*>(samples.data()) + std::size_t(info.next_scanline) * stride;
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string bytes(reinterpret_cast<const char*>(out), size);
  std::free(out);
  return bytes;
}

// `jpeg` with its frame header (baseline or progressive) giving other
// dimensions: the data stays that of the real ones.
inline std::string withDimensions(std::string jpeg, int width, int height) {
  for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
    const auto marker = static_cast<unsigned char>(jpeg[i + 1]);
    if (jpeg[i] == '\xFF' && (marker == 0xC0 || marker == 0xC2)) {
      jpeg[i + 5] = char(height >> 8);
      jpeg[i + 6] = char(height & 0xFF);
      jpeg[i + 7] = char(width >> 8);
      jpeg[i + 8] = char(width & 0xFF);
      return jpeg;
    }
  }
  throw std::runtime_error("no frame header");
}

}  // namespace zurvafun::jpeg_files
