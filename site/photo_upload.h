// What the photo pages share about a picture a member sends: the upload form
// (the browser reads the file and posts it as base64 text in "photodata"),
// the checks of what arrives (a whole JPEG within the site's size limit),
// and the writing of a picture file where the pages load it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/serve/pages.h"

namespace zurvafun {
class zurva;
}

namespace zurvafun::site {

// A site setting of zurva_base_info as a whole number, or `fallback`.
long siteNumber(const serve::PageContext& p, long index, long fallback);

// The largest picture taken, in KB (site setting 17).
long pictureLimitKb(const serve::PageContext& p);

// The upload form, posting to `action` (which carries "act=upload": for such
// a request the input filter leaves the form's values alone, so that words
// turning up by chance in the base64 text are never taken for SQL), with the
// text `note` above it and the button `button`. A JPEG beyond `limitKb` or
// the largest picture taken is made smaller in the browser before it is sent.
std::string uploadForm(long limitKb, std::string_view action, std::string_view note,
                       std::string_view button);

// The path `path` ("/upload.asp") takes the upload forms' pictures.
bool takesPictures(std::string_view path);

// The upload form's message for a picture beyond the site's size limit.
std::string largePictureMessage(const serve::PageContext& p);

// A page of the site that says `message` about a picture posted to the
// upload page the request names, with the way back to its form: it shows
// without script.
void pictureNotePage(zurva& z, serve::PageContext& p, std::string_view message);

// The turns of the picture checks. A check decodes the whole picture: up to
// a few tenths of a second of CPU and, for a progressive picture of the
// largest size, some 20 MB for its coefficients while it runs. So the
// process decodes about one picture per core at once (process()), and a
// member one picture at a time, whatever the number of uploads that arrive
// together; an upload beyond waits for its turn a short while and is then
// refused with a message, so that a flood of uploads neither fills the
// memory nor takes the CPU from the other pages. (The turns are this
// process's: they bound what it spends.)
class CheckTurns {
 public:
  enum class Turn { Taken, MemberBusy, ServerBusy };

  // Turns for `limit` checks at once.
  explicit CheckTurns(unsigned limit) : limit_(limit) {}
  // The process's turns: as many as the machine has cores.
  static CheckTurns& process();

  // Takes a turn for a check of a picture of `member`'s, waiting at most
  // `patience` for it: Taken, or what kept it (another check of the
  // member's, else the checks running).
  Turn take(std::int32_t member, std::chrono::steady_clock::duration patience);
  // Gives back a turn that take() gave.
  void give(std::int32_t member);

 private:
  const unsigned limit_;
  std::mutex mutex_;
  std::condition_variable changed_;
  unsigned running_ = 0;
  std::set<std::int32_t> members_;  // whose pictures are being checked
};

// The bytes of the posted picture, up to its end marker. A post without one,
// or with anything but a whole JPEG of at most pictureLimitKb, ends the
// request with its message. The picture is decoded in a turn of the
// process's: a few pictures at once, one of member `member` at a time; an
// upload whose turn does not come within a few seconds ends with a message.
std::string postedPicture(zurva& z, serve::PageContext& p, std::int32_t member);

// Writes `bytes` as `file` (its folder made when missing): first under a
// passing name of this write's own in the same folder, then renamed over
// `file`, so that a reader never gets half a picture and writes of the same
// file at once never meet (the last rename wins).
void writePictureFile(const std::filesystem::path& file, std::string_view bytes);

// A new picture written into several folders under one file name that no
// other picture has: the first of nameFor(0), nameFor(1), … that names no
// file in any of the folders and is not in `avoided`. Each name is claimed
// in every folder without replacing what is there (two uploads at once get
// two names). The files are removed again when the object goes without
// keep(): an upload that loses (the album full meanwhile, a failure) leaves
// nothing behind.
class NewPicture {
 public:
  NewPicture(const std::vector<std::filesystem::path>& folders, std::string_view bytes,
             const std::function<std::string(int)>& nameFor,
             const std::vector<std::string>& avoided = {});
  ~NewPicture();
  NewPicture(const NewPicture&) = delete;
  NewPicture& operator=(const NewPicture&) = delete;

  const std::string& name() const { return name_; }
  // The picture is stored for good: its files stay.
  void keep() { kept_ = true; }

 private:
  std::vector<std::filesystem::path> files_;
  std::string name_;
  bool kept_ = false;
};

}  // namespace zurvafun::site
