#include "site/photo_upload.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <thread>

#include "framework/html.h"
#include "framework/numbers.h"
#include "framework/site_settings.h"
#include "framework/zurva.h"
#include "host/collection.h"
#include "runtime/error.h"
#include "site/jpeg_picture.h"
#include "site/site_page.h"

namespace zurvafun::site {

namespace {

namespace fs = std::filesystem;

// The upload form. Its script reads the chosen file and posts it as base64
// text; a JPEG beyond the site's size limit or the largest picture taken (a
// phone's photo of several MB and 12 megapixels) is first drawn smaller on a
// canvas and encoded anew, upright as the photo's orientation says (the
// browser applies it to the picture it decodes), until it fits. Anything
// else goes as it is, for the server to judge. A browser that runs no
// script posts the value empty (see postedPicture).
constexpr html::Fragment kUploadForm = R"(    <p>{{note}}</p>
    <form name="upload" method="post" action="{{action}}" onsubmit="return readPhoto(this);">
      <input type="file" id="photofile" accept="image/jpeg">
      <input type="hidden" name="photodata" value="">
      <input type="submit" value="{{button}}">
    </form>
    <noscript><p>上传照片需要浏览器允许运行脚本（JavaScript）。</p></noscript>
    <script type="text/javascript">
    var photoLimit = {{limit}}, photoPixels = {{pixels}}, photoSide = {{side}};
    function readPhoto(form) {
      var file = document.getElementById('photofile').files[0];
      if (!file) { alert('请选择照片！'); return false; }
      var send = function (data) {
        form.photodata.value = data.substring(data.indexOf(',') + 1);
        form.submit();
      };
      var reader = new FileReader();
      reader.onload = function () {
        if (!/^image\/jpeg$/i.test(file.type) && !/\.jpe?g$/i.test(file.name)) return send(reader.result);
        var picture = new Image();
        picture.onerror = function () { send(reader.result); };
        picture.onload = function () {
          var width = picture.naturalWidth, height = picture.naturalHeight;
          if (file.size <= photoLimit && width * height <= photoPixels &&
              width <= photoSide && height <= photoSide) return send(reader.result);
          send(smallerPhoto(picture, width, height));
        };
        picture.src = reader.result;
      };
      reader.readAsDataURL(file);
      return false;
    }
    // The picture as a JPEG within the bounds: at the largest size taken
    // first, then smaller by as much as its bytes are beyond the limit (a
    // JPEG's bytes go with its pixels), at a lower quality only when it is
    // nearly there.
    function smallerPhoto(picture, width, height) {
      var scale = Math.min(1, Math.sqrt(photoPixels / (width * height)), photoSide / width, photoSide / height);
      var quality = 0.8, canvas = document.createElement('canvas'), data = '';
      for (var tries = 0; tries < 10; tries++) {
        canvas.width = Math.max(1, Math.floor(width * scale));
        canvas.height = Math.max(1, Math.floor(height * scale));
        var context = canvas.getContext('2d');
        context.imageSmoothingQuality = 'high';
        context.drawImage(picture, 0, 0, canvas.width, canvas.height);
        data = canvas.toDataURL('image/jpeg', quality);
        var size = Math.floor((data.length - data.indexOf(',') - 1) * 3 / 4);
        if (size <= photoLimit) break;
        if (size <= photoLimit * 1.3 && quality > 0.6) quality -= 0.1;
        else scale *= Math.max(0.3, Math.min(0.9, 0.95 * Math.sqrt(photoLimit / size)));
      }
      return data;
    }
    </script>
)";

// The bytes of base64 text (blanks and line breaks skipped); std::nullopt
// when it is not base64.
std::optional<std::string> base64Bytes(std::string_view text) {
  std::string clean;
  for (char c : text)
    if (c != ' ' && c != '\r' && c != '\n' && c != '\t') clean += c;
  if (clean.empty() || clean.size() % 4 != 0) return std::nullopt;
  std::string bytes(clean.size() / 4 * 3, '\0');
  const int n =
      EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                      reinterpret_cast<const unsigned char*>(clean.data()), int(clean.size()));
  if (n < 0) return std::nullopt;
  std::size_t padding = 0;
  while (padding < 2 && clean[clean.size() - 1 - padding] == '=') ++padding;
  bytes.resize(std::size_t(n) - padding);
  return bytes;
}

// The names tried for a new picture before the upload gives up.
constexpr int kNamesTried = 1000;

void removeQuietly(const fs::path& file) {
  std::error_code ignored;
  fs::remove(file, ignored);
}

// Makes what was written in `folder` (a new name, a rename) last through a
// crash of the machine.
void syncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Writes `bytes` into a new file of `folder` (made when missing) whose name
// is this write's own: "." `hint` "." six random characters ".part". The
// bytes are on the disk when it returns; a failure leaves no file.
fs::path writePassingFile(const fs::path& folder, const std::string& hint, std::string_view bytes) {
  fs::create_directories(folder);
  std::string pattern = (folder / ("." + hint + ".XXXXXX.part")).string();
  const int fd = ::mkostemps(pattern.data(), 5, O_CLOEXEC);
  if (fd < 0)
    throw fs::filesystem_error("cannot write a picture", folder,
                               std::error_code(errno, std::generic_category()));
  const fs::path passing = pattern;
  // mkostemps makes the file for its owner alone; a picture is readable by
  // all, as the site's other files are.
  int error = ::fchmod(fd, 0644) == 0 ? 0 : errno;
  for (std::size_t at = 0; error == 0 && at < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n > 0) {
      at += std::size_t(n);
    } else if (n == 0 || errno != EINTR) {
      error = n == 0 ? EIO : errno;
    }
  }
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    removeQuietly(passing);
    throw fs::filesystem_error("cannot write a picture", passing,
                               std::error_code(error, std::generic_category()));
  }
  return passing;
}

// How long an upload waits for its turn: several checks' time, so that the
// uploads a member or many members send together pass one after the other.
constexpr auto kTurnPatience = std::chrono::seconds(3);

// The check of `bytes` in its turn; ends the request with a message when
// the turn does not come.
JpegCheck checkInTurn(zurva& z, serve::PageContext& p, std::int32_t member,
                      std::string_view bytes) {
  CheckTurns& turns = CheckTurns::process();
  switch (turns.take(member, kTurnPatience)) {
    case CheckTurns::Turn::Taken: break;
    case CheckTurns::Turn::MemberBusy:
      endWith(z, p, "您的另一张照片正在上传，请等它完成后再上传！", "-1", 1);
    case CheckTurns::Turn::ServerBusy:
      endWith(z, p, "现在上传照片的会员很多，请稍后再上传！", "-1", 1);
  }
  struct Given {
    CheckTurns& turns;
    std::int32_t member;
    ~Given() { turns.give(member); }
  } given{turns, member};
  return checkJpeg(bytes);
}

}  // namespace

CheckTurns& CheckTurns::process() {
  static CheckTurns turns(std::max(1u, std::thread::hardware_concurrency()));
  return turns;
}

CheckTurns::Turn CheckTurns::take(std::int32_t member,
                                  std::chrono::steady_clock::duration patience) {
  std::unique_lock lock(mutex_);
  const bool free = changed_.wait_for(
      lock, patience, [&] { return running_ < limit_ && !members_.contains(member); });
  if (!free) return members_.contains(member) ? Turn::MemberBusy : Turn::ServerBusy;
  ++running_;
  members_.insert(member);
  return Turn::Taken;
}

void CheckTurns::give(std::int32_t member) {
  {
    const std::lock_guard lock(mutex_);
    --running_;
    members_.erase(member);
  }
  changed_.notify_all();
}

long siteNumber(const serve::PageContext& p, long index, long fallback) {
  try {
    const std::optional<std::int32_t> n =
        numbers::digits(Variant(siteSettings(p.Application)->baseInfo(index)));
    return n.value_or(fallback);
  } catch (const std::exception&) {
    return fallback;
  }
}

long pictureLimitKb(const serve::PageContext& p) { return siteNumber(p, 17, 200); }

std::string uploadForm(long limitKb, std::string_view action, std::string_view note,
                       std::string_view button) {
  return kUploadForm({{"note", note},
                      {"action", action},
                      {"button", button},
                      {"limit", limitKb * 1024},
                      {"pixels", kMaxPicturePixels},
                      {"side", kMaxPictureSide}})
      .str();
}

bool takesPictures(std::string_view path) {
  return host::sameKey(path, "/upload.asp") || host::sameKey(path, "/photoaction.asp");
}

std::string largePictureMessage(const serve::PageContext& p) {
  return "照片不能大于" + std::to_string(pictureLimitKb(p)) + "K！";
}

void pictureNotePage(zurva& z, serve::PageContext& p, std::string_view message) {
  SitePage page(z, p, {.title = "上传照片"});
  page.note(message);
  page.links({siteAnchor(z, p.Request.ServerVariables("SCRIPT_NAME").str(), "返回"),
              siteAnchor(z, "/index.asp", "返回首页")});
  page.end();
}

std::string postedPicture(zurva& z, serve::PageContext& p, std::int32_t member) {
  const std::string data = p.Request.Form("photodata").str();
  // The form's script fills the value, or stops before the post: a browser
  // that runs no script sends it empty.
  if (data.empty()) {
    pictureNotePage(z, p, "没有收到照片：上传照片需要浏览器允许运行脚本（JavaScript）。");
    p.Response.End();
    raiseRequestEnd();
  }
  const std::optional<std::string> bytes = base64Bytes(data);
  if (!bytes) endWith(z, p, "只能上传 JPEG 格式的照片！", "-1", 1);
  if (long(bytes->size()) > pictureLimitKb(p) * 1024)
    endWith(z, p, largePictureMessage(p), "-1", 1);
  // The whole picture is decoded: a file that only looks like a JPEG at its
  // ends is refused, and bytes after the picture's end are not kept.
  const JpegCheck check = checkInTurn(z, p, member, *bytes);
  switch (check.result) {
    case JpegCheck::Result::Picture: break;
    case JpegCheck::Result::TooLarge:
      endWith(z, p, "照片的尺寸太大，请缩小后再上传！", "-1", 1);
      break;
    case JpegCheck::Result::NotAPicture:
      endWith(z, p, "只能上传 JPEG 格式的照片！", "-1", 1);
      break;
  }
  return bytes->substr(0, check.length);
}

void writePictureFile(const fs::path& file, std::string_view bytes) {
  const fs::path passing = writePassingFile(file.parent_path(), file.filename().string(), bytes);
  std::error_code error;
  fs::rename(passing, file, error);
  if (error) {
    removeQuietly(passing);
    throw fs::filesystem_error("cannot store a picture", passing, file, error);
  }
  syncFolder(file.parent_path());
}

NewPicture::NewPicture(const std::vector<fs::path>& folders, std::string_view bytes,
                       const std::function<std::string(int)>& nameFor,
                       const std::vector<std::string>& avoided) {
  std::vector<fs::path> passing;
  const auto removePassing = [&] {
    for (const fs::path& file : passing) removeQuietly(file);
  };
  try {
    for (const fs::path& folder : folders)
      passing.push_back(writePassingFile(folder, nameFor(0), bytes));
    for (int n = 0; name_.empty(); ++n) {
      if (n == kNamesTried)
        throw std::runtime_error("no free name for a picture in " + folders.front().string());
      const std::string name = nameFor(n);
      if (std::find(avoided.begin(), avoided.end(), name) != avoided.end()) continue;
      // A hard link to the written file claims the name, and fails when the
      // name is taken; a name taken in one folder is given up in all.
      std::vector<fs::path> claimed;
      for (std::size_t i = 0; i < folders.size(); ++i) {
        const fs::path file = folders[i] / name;
        if (::link(passing[i].c_str(), file.c_str()) == 0) {
          claimed.push_back(file);
          continue;
        }
        const std::error_code error(errno, std::generic_category());
        for (const fs::path& mine : claimed) removeQuietly(mine);
        claimed.clear();
        if (error != std::errc::file_exists)
          throw fs::filesystem_error("cannot store a picture", passing[i], file, error);
        break;
      }
      if (!claimed.empty()) {
        name_ = name;
        files_ = std::move(claimed);
      }
    }
  } catch (...) {
    removePassing();
    throw;
  }
  removePassing();
  for (const fs::path& folder : folders) syncFolder(folder);
}

NewPicture::~NewPicture() {
  if (kept_) return;
  for (const fs::path& file : files_) removeQuietly(file);
}

}  // namespace zurvafun::site
