#include "site/jpeg_picture.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace zurvafun::site {

namespace {

// Memory the decoder may take for one picture: a picture of several scans
// keeps all its coefficients, two bytes each, which for the largest picture
// in four components (CMYK) take 4 * 3072 * 2048 * 2 bytes, 50 MB. Beyond it
// the decoding fails.
constexpr long kMaxDecoderMemory = 64L * 1024 * 1024;

// The state of one check, reached from libjpeg's callbacks through the
// error manager (the first member): an error or a warning (corrupt data the
// decoder would skip over) jumps back to checkJpeg at once, nothing is
// printed; the progress monitor charges the scans' blocks to the budget.
struct Decoding {
  jpeg_error_mgr errors;
  jpeg_progress_mgr progress;
  std::jmp_buf back;
  bool readingScans;  // the input passes of a picture of several scans run
  long work;          // the work they did so far
  bool overBudget;
};

Decoding& decodingOf(j_common_ptr info) { return *reinterpret_cast<Decoding*>(info->err); }

void jumpBack(j_common_ptr info) { std::longjmp(decodingOf(info).back, 1); }

void jumpBackOnWarning(j_common_ptr info, int level) {
  if (level < 0) jumpBack(info);
}

void printNothing(j_common_ptr) {}

// Called before each row of blocks (an iMCU row) of a scan is decoded: the
// row's blocks of every component of the scan are charged, each with the
// coefficients of the scan's band.
void chargeRow(j_common_ptr common) {
  Decoding& decoding = decodingOf(common);
  if (!decoding.readingScans) return;
  const auto* info = reinterpret_cast<j_decompress_ptr>(common);
  long blocks = 0;
  for (int c = 0; c < info->comps_in_scan; ++c)
    blocks += long(info->cur_comp_info[c]->width_in_blocks) * info->cur_comp_info[c]->v_samp_factor;
  decoding.work += blocks * (kWorkOfABlock + info->Se - info->Ss + 1);
  if (decoding.work > kMaxDecodingWork) {
    decoding.overBudget = true;
    jumpBack(common);
  }
}

bool isRestart(unsigned char marker) { return marker >= 0xD0 && marker <= 0xD7; }

// The scans (start-of-scan markers) of the picture, counted by walking its
// segments up to its end marker, the entropy-coded data of a scan skipped up
// to the next marker; the walk stops early where the bytes break the
// structure (the decoder refuses such a file) or once the count passes the
// most taken.
int countScans(std::string_view bytes) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  int scans = 0;
  std::size_t i = 2;  // after the start marker
  while (i + 1 < bytes.size() && at(i) == 0xFF && scans <= kMaxPictureScans) {
    if (at(i + 1) == 0xFF) {  // a fill byte
      ++i;
      continue;
    }
    const unsigned char marker = at(i + 1);
    i += 2;
    if (marker == 0xD9) break;                          // the end
    if (marker == 0x01 || isRestart(marker)) continue;  // markers without a segment
    if (i + 1 >= bytes.size()) break;
    i += std::size_t(at(i)) << 8 | at(i + 1);  // the segment, its length included
    if (marker != 0xDA) continue;
    ++scans;
    // The scan's data, up to the next marker: a 0xFF in the data is followed
    // by a stuffed zero or begins a restart marker.
    i = bytes.find('\xFF', i);
    while (i != std::string_view::npos && i + 1 < bytes.size() &&
           (at(i + 1) == 0 || isRestart(at(i + 1))))
      i = bytes.find('\xFF', i + 2);
    if (i == std::string_view::npos) break;
  }
  return scans;
}

}  // namespace

// Only plain C objects live in this function: libjpeg's errors leave it
// by longjmp.
JpegCheck checkJpeg(std::string_view bytes) {
  jpeg_decompress_struct info{};
  Decoding decoding{};
  info.err = jpeg_std_error(&decoding.errors);
  decoding.errors.error_exit = jumpBack;
  decoding.errors.emit_message = jumpBackOnWarning;
  decoding.errors.output_message = printNothing;
  decoding.progress.progress_monitor = chargeRow;
  if (setjmp(decoding.back)) {
    JpegCheck refused;
    if (decoding.overBudget)
      refused = {JpegCheck::Result::TooLarge, static_cast<int>(info.image_width),
                 static_cast<int>(info.image_height)};
    jpeg_destroy_decompress(&info);
    return refused;
  }
  jpeg_create_decompress(&info);
  info.mem->max_memory_to_use = kMaxDecoderMemory;
  info.progress = &decoding.progress;
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  const JpegCheck header{JpegCheck::Result::TooLarge, static_cast<int>(info.image_width),
                         static_cast<int>(info.image_height)};
  if (header.width > kMaxPictureSide || header.height > kMaxPictureSide ||
      long(header.width) * header.height > kMaxPicturePixels ||
      countScans(bytes) > kMaxPictureScans) {
    jpeg_destroy_decompress(&info);
    return header;
  }
  // Every coefficient is decoded; the lines come out an eighth of the size,
  // which is all a check needs, without the smoothing and upsampling that
  // only make them look better.
  info.scale_num = 1;
  info.scale_denom = 8;
  info.dct_method = JDCT_IFAST;
  info.do_block_smoothing = FALSE;
  info.do_fancy_upsampling = FALSE;
  // A picture of several scans is read whole here, scan by scan, under the
  // budget; a picture of one scan is decoded row by row below.
  decoding.readingScans = true;
  jpeg_start_decompress(&info);
  decoding.readingScans = false;
  JSAMPARRAY line = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                              info.output_width * info.output_components, 1);
  while (info.output_scanline < info.output_height) jpeg_read_scanlines(&info, line, 1);
  jpeg_finish_decompress(&info);
  // The picture ends where the decoder stopped reading: after its end marker.
  const std::size_t length = bytes.size() - info.src->bytes_in_buffer;
  jpeg_destroy_decompress(&info);
  return {JpegCheck::Result::Picture, header.width, header.height, length};
}

}  // namespace zurvafun::site
