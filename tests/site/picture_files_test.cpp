// The writing of uploaded pictures: a new picture gets a file name no other
// picture has, in every folder it goes to, also when many arrive at once;
// its files go again unless it is kept; a picture written over an existing
// file (the head photo) is always one upload's bytes whole. No passing file
// stays behind in any case.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <latch>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "site/photo_upload.h"

namespace zurvafun::site {
namespace {

namespace fs = std::filesystem;

class PictureFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zurva_picture_files_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    album_ = root_ / "up_article";
    thumbnails_ = root_ / "mup_article";
  }
  void TearDown() override { fs::remove_all(root_); }

  static std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  static std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code missing;
    for (const fs::directory_entry& file : fs::directory_iterator(folder, missing))
      names.insert(file.path().filename().string());
    return names;
  }
  // "p.jpg", "p1.jpg", "p2.jpg", … as the upload page names a second's uploads.
  static std::string candidate(int n) {
    return "p" + (n == 0 ? std::string() : std::to_string(n)) + ".jpg";
  }

  fs::path root_, album_, thumbnails_;
};

TEST_F(PictureFilesTest, PicturesArrivingAtOnceGetANameEachInEveryFolder) {
  constexpr int kPictures = 24;
  std::vector<std::string> names(kPictures);
  std::latch start(kPictures);
  std::vector<std::thread> uploads;
  for (int i = 0; i < kPictures; ++i)
    uploads.emplace_back([&, i] {
      start.arrive_and_wait();
      NewPicture picture({album_, thumbnails_}, "picture " + std::to_string(i), candidate);
      picture.keep();
      names[std::size_t(i)] = picture.name();
    });
  for (std::thread& t : uploads) t.join();

  const std::set<std::string> distinct(names.begin(), names.end());
  EXPECT_EQ(distinct.size(), std::size_t(kPictures));
  // Exactly the pictures' files, each with its own bytes, in both folders.
  EXPECT_EQ(namesIn(album_), distinct);
  EXPECT_EQ(namesIn(thumbnails_), distinct);
  for (int i = 0; i < kPictures; ++i)
    for (const fs::path& folder : {album_, thumbnails_})
      EXPECT_EQ(read(folder / names[std::size_t(i)]), "picture " + std::to_string(i));
}

// A name is taken when a file of either folder or the album's list has it;
// the new picture then has the next, and what was there stays as it was.
TEST_F(PictureFilesTest, ANameTakenAnywhereIsPassedOver) {
  struct Case {
    const char* what;
    std::vector<fs::path> existing;    // files there before
    std::vector<std::string> avoided;  // names the album lists
    std::string expected;
  };
  const Case cases[] = {
      {"a free name", {}, {}, "p.jpg"},
      {"a picture", {"up_article/p.jpg", "mup_article/p.jpg"}, {}, "p1.jpg"},
      {"a thumbnail alone", {"mup_article/p.jpg"}, {}, "p1.jpg"},
      {"a picture alone, and the next listed", {"up_article/p.jpg"}, {"p1.jpg"}, "p2.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(album_);
    fs::remove_all(thumbnails_);
    fs::create_directories(album_);
    fs::create_directories(thumbnails_);
    for (const fs::path& file : c.existing) std::ofstream(root_ / file) << "earlier";
    NewPicture picture({album_, thumbnails_}, "new", candidate, c.avoided);
    EXPECT_EQ(picture.name(), c.expected);
    for (const fs::path& file : c.existing) EXPECT_EQ(read(root_ / file), "earlier") << file;
    picture.keep();
    EXPECT_EQ(read(album_ / c.expected), "new");
    EXPECT_EQ(read(thumbnails_ / c.expected), "new");
    // Nothing else was written: no passing file, no half-claimed name.
    EXPECT_EQ(namesIn(album_).size() + namesIn(thumbnails_).size(), c.existing.size() + 2);
  }
}

TEST_F(PictureFilesTest, APictureNotKeptLeavesNothing) {
  {
    NewPicture kept({album_, thumbnails_}, "kept", candidate);
    kept.keep();
  }
  { NewPicture lost({album_, thumbnails_}, "lost", candidate); }
  try {
    NewPicture failing({album_, thumbnails_}, "failing", candidate);
    throw std::runtime_error("the album is full");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(namesIn(album_), std::set<std::string>{"p.jpg"});
  EXPECT_EQ(namesIn(thumbnails_), std::set<std::string>{"p.jpg"});
  EXPECT_EQ(read(album_ / "p.jpg"), "kept");
}

// A folder that cannot be written: the upload fails, and the folder it could
// write holds nothing of it.
TEST_F(PictureFilesTest, AFolderThatCannotBeWrittenFailsTheUploadAndLeavesNothing) {
  fs::create_directories(album_);
  std::ofstream(thumbnails_) << "a file where the folder should be";
  EXPECT_ANY_THROW(NewPicture({album_, thumbnails_}, "new", candidate));
  EXPECT_EQ(namesIn(album_), std::set<std::string>{});
  EXPECT_ANY_THROW(writePictureFile(thumbnails_ / "smallphoto5.jpg", "new"));
}

TEST_F(PictureFilesTest, WritesOfOneFileAtOnceLeaveOneOfThemWhole) {
  constexpr int kWrites = 16;
  const fs::path head = root_ / "smallphoto" / "smallphoto5.jpg";
  const auto picture = [](int i) { return std::string(20000 + i * 100, char('a' + i)); };
  std::latch start(kWrites);
  std::mutex failing;
  std::vector<std::string> failures;
  std::vector<std::thread> writes;
  for (int i = 0; i < kWrites; ++i)
    writes.emplace_back([&, i] {
      start.arrive_and_wait();
      try {
        writePictureFile(head, picture(i));
      } catch (const std::exception& e) {
        const std::lock_guard lock(failing);
        failures.push_back(e.what());
      }
    });
  for (std::thread& t : writes) t.join();
  EXPECT_EQ(failures, std::vector<std::string>{});
  const std::string stored = read(head);
  bool whole = false;
  for (int i = 0; i < kWrites; ++i) whole = whole || stored == picture(i);
  EXPECT_TRUE(whole) << stored.size() << " bytes";
  EXPECT_EQ(namesIn(head.parent_path()), std::set<std::string>{"smallphoto5.jpg"});
}

}  // namespace
}  // namespace zurvafun::site
