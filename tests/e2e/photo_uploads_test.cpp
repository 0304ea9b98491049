// A member's uploads at once, over HTTP: every "上传成功" has its album
// entry, every other upload is told that the album is full, the album never
// passes its limit (5 in the shipped settings), and the picture folders hold
// exactly the files the album names: nothing is left of an upload that
// lost, no passing file, and a deleted entry takes its files along. Demo
// member 5 starts each test with an empty album.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <latch>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/gbk.h"
#include "runtime/text.h"
#include "tests/e2e/server_fixture.h"

namespace zurvafun {
namespace {

namespace fs = std::filesystem;

constexpr int kAlbumLimit = 5;
constexpr const char* kMember = "5";

std::string demoPortrait(int n) {
  std::ifstream in(ZURVA_SOURCE_DIR "/site/www/images/demo/portrait" + std::to_string(n) + ".jpg",
                   std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// What the site answered a request.
enum class Answer { Stored, AlbumFull, HeadPhotoStored, Deleted, Other, ServerError };

class PhotoUploadsE2E : public e2e::ShippedSiteSuite<PhotoUploadsE2E> {
 protected:
  void SetUp() override {
    ShippedSiteSuite::SetUp();
    ASSERT_TRUE(execute(std::string("update zurva_user set photo=null where userid=") + kMember));
    for (const char* folder : {"up_article", "mup_article"})
      for (const std::string& name : filesIn(folder)) fs::remove(folderPath(folder) / name);
    const RawResponse login =
        postLogin(gbkForm({{"username", std::string("member") + kMember + "@example.com"},
                           {"password", "123456"},
                           {"log_type", "1"}}));
    cookie = cookiePair(login.setCookie("kalimo"));
    ASSERT_FALSE(cookie.empty());
  }

  static fs::path folderPath(const std::string& folder) {
    return fs::path(server_->dir()) / "www" / folder;
  }
  // The member's files in a picture folder, and every passing file there.
  static std::set<std::string> filesIn(const std::string& folder) {
    std::set<std::string> names;
    std::error_code missing;
    for (const fs::directory_entry& file : fs::directory_iterator(folderPath(folder), missing)) {
      const std::string name = file.path().filename().string();
      if (name.starts_with(std::string("photo") + kMember + "_") || name.starts_with(".") ||
          name.ends_with(".part"))
        names.insert(name);
    }
    return names;
  }
  static std::vector<std::string> album() {
    std::vector<std::string> entries;
    for (const std::string& entry :
         Split(query(std::string("select photo from zurva_user where userid=") + kMember), "#"))
      if (!entry.empty()) entries.push_back(entry);
    return entries;
  }
  // The album names each file of both folders once, and nothing else is
  // there.
  static void expectFoldersMatchAlbum() {
    std::set<std::string> named;
    for (const std::string& entry : album()) named.insert(entry.substr(0, entry.size() - 1));
    EXPECT_EQ(named.size(), album().size()) << "two entries name one file";
    EXPECT_EQ(filesIn("up_article"), named);
    EXPECT_EQ(filesIn("mup_article"), named);
  }

  // A post of the member's, as the site's pages send it: the upload forms'
  // picture as a multipart form, a delete with an empty form.
  Answer upload(const std::string& path = "/upload.asp?act=upload", int portrait = 3) const {
    return answerOf(patientClient().Post(
        path.c_str(), headers(),
        httplib::MultipartFormDataItems{{"photodata", base64(demoPortrait(portrait)), "", ""}}));
  }
  Answer deleteFirst() const {
    return answerOf(patientClient().Post("/userphoto.asp?ifok=del&ID=0", headers(), "",
                                         "application/x-www-form-urlencoded"));
  }
  httplib::Headers headers() const { return {{"Cookie", cookie}, {"Origin", "http://127.0.0.1"}}; }
  static httplib::Client patientClient() {
    httplib::Client c("127.0.0.1", server_->port());
    c.set_connection_timeout(5);
    c.set_read_timeout(30);
    return c;
  }
  static Answer answerOf(const httplib::Result& r) {
    if (!r || r->status >= 500) return Answer::ServerError;
    const std::string body = gbk::toUtf8(r->body);
    const auto says = [&](const char* text) { return body.find(text) != std::string::npos; };
    if (says("上传成功，请等待管理员审核！")) return Answer::Stored;
    if (says("您的相册已满，请先删除一些照片！")) return Answer::AlbumFull;
    if (says("头像已提交，请等待管理员审核！")) return Answer::HeadPhotoStored;
    if (says("修改成功！")) return Answer::Deleted;
    return Answer::Other;
  }

  // Runs `requests` requests at once, request i by `request(i)`, and counts
  // their answers by kind.
  template <class Request>
  static std::map<Answer, int> atOnce(int requests, const Request& request) {
    std::map<Answer, int> answers;
    std::mutex counting;
    std::latch start(requests);
    std::vector<std::thread> clients;
    for (int i = 0; i < requests; ++i)
      clients.emplace_back([&, i] {
        start.arrive_and_wait();
        const Answer answer = request(i);
        const std::lock_guard lock(counting);
        ++answers[answer];
      });
    for (std::thread& t : clients) t.join();
    return answers;
  }

  std::string cookie;
};

TEST_F(PhotoUploadsE2E, ThirtyTwoUploadsAtOnceFillTheAlbumAndTellTheOthersItIsFull) {
  std::map<Answer, int> answers = atOnce(32, [&](int) { return upload(); });
  EXPECT_EQ(answers[Answer::ServerError], 0);
  EXPECT_EQ(answers[Answer::Other], 0);
  EXPECT_EQ(answers[Answer::Stored], kAlbumLimit);
  EXPECT_EQ(answers[Answer::AlbumFull], 32 - kAlbumLimit);
  EXPECT_EQ(album().size(), std::size_t(kAlbumLimit));
  expectFoldersMatchAlbum();
  // The album's pictures are whole.
  for (const std::string& name : filesIn("up_article")) {
    std::ifstream in(folderPath("up_article") / name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    EXPECT_TRUE(bytes.str() == demoPortrait(3)) << name;
  }
}

// Deletes of the first entry race with uploads: what was said to be stored
// or deleted is so, and no file outlives its entry.
TEST_F(PhotoUploadsE2E, UploadsAndDeletesAtOnceKeepTheAlbumAndTheFoldersInStep) {
  for (int i = 0; i < 3; ++i) ASSERT_EQ(upload(), Answer::Stored);
  std::map<Answer, int> answers =
      atOnce(24, [&](int i) { return i % 2 == 0 ? upload() : deleteFirst(); });
  EXPECT_EQ(answers[Answer::ServerError], 0);
  EXPECT_GT(answers[Answer::Stored], 0);
  EXPECT_GT(answers[Answer::Deleted], 0);
  EXPECT_EQ(long(album().size()), 3L + answers[Answer::Stored] - answers[Answer::Deleted]);
  EXPECT_LE(album().size(), std::size_t(kAlbumLimit));
  expectFoldersMatchAlbum();
}

TEST_F(PhotoUploadsE2E, DeletingAndUploadingAgainDoesNotGrowTheFolders) {
  for (int i = 0; i < 2; ++i) ASSERT_EQ(upload(), Answer::Stored);
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(deleteFirst(), Answer::Deleted);
    EXPECT_EQ(album().size(), 1u);
    expectFoldersMatchAlbum();
    EXPECT_EQ(upload(), Answer::Stored);
    EXPECT_EQ(album().size(), 2u);
    expectFoldersMatchAlbum();
  }
}

// Head photo uploads at once all keep one name: each is stored, the file is
// one of the pictures whole, and no passing file stays behind.
TEST_F(PhotoUploadsE2E, HeadPhotoUploadsAtOnceLeaveOneWholePicture) {
  std::map<Answer, int> answers =
      atOnce(32, [&](int i) { return upload("/photoaction.asp?act=upload", 1 + i % 6); });
  EXPECT_EQ(answers[Answer::HeadPhotoStored], 32);
  EXPECT_EQ(query(std::string("select smallphoto from zurva_user where userid=") + kMember),
            std::string("smallphoto") + kMember + ".jpg0");
  std::ifstream in(folderPath("smallphoto") / (std::string("smallphoto") + kMember + ".jpg"),
                   std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  bool onePicture = false;
  for (int n = 1; n <= 6; ++n) onePicture = onePicture || bytes.str() == demoPortrait(n);
  EXPECT_TRUE(onePicture) << bytes.str().size() << " bytes";
  EXPECT_EQ(filesIn("smallphoto"), std::set<std::string>{});
}

// A post beyond the server's body bound (2 MB in the shipped settings): a
// phone's photo of several MB from a browser that did not make it smaller.
// The upload forms answer with their own message, as for a picture beyond
// the size limit, and any other form with the site's page that says so;
// status 413, the connection closed after it, nothing stored. The body is
// never read: a declared length alone is answered at once.
TEST_F(PhotoUploadsE2E, PostsBeyondTheBodyBoundGetTheFormsOwnMessage) {
  const std::string photo = "photodata=" + std::string(3 * 1024 * 1024, 'A');
  const std::string headers = "Cookie: " + cookie + "\r\n" + kSiteOrigin;
  const auto head = [&](const std::string& path, const std::string& framing) {
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers +
           "Content-Type: application/x-www-form-urlencoded\r\n" + framing + "\r\n";
  };
  const std::string headPhoto =
      "select smallphoto from zurva_user where userid=" + std::string(kMember);
  const std::string headPhotoBefore = query(headPhoto);
  std::string chunked;
  for (std::size_t at = 0; at < photo.size(); at += 65536)
    chunked += "10000\r\n" + photo.substr(at, 65536) + "\r\n";
  chunked += "0\r\n\r\n";
  struct Case {
    std::string name, path, request, message;
  };
  const std::vector<Case> cases = {
      {"album photo, whole body", "/upload.asp?act=upload",
       head("/upload.asp?act=upload", "Content-Length: " + std::to_string(photo.size()) + "\r\n") +
           photo,
       "照片不能大于200K！"},
      {"head photo, whole body", "/photoaction.asp?act=upload",
       head("/photoaction.asp?act=upload",
            "Content-Length: " + std::to_string(photo.size()) + "\r\n") +
           photo,
       "照片不能大于200K！"},
      {"album photo, only its declared length", "/upload.asp?act=upload",
       head("/upload.asp?act=upload", "Content-Length: 5000000\r\n"), "照片不能大于200K！"},
      {"head photo, chunked", "/photoaction.asp?act=upload",
       head("/photoaction.asp?act=upload", "Transfer-Encoding: chunked\r\n") + chunked,
       "照片不能大于200K！"},
      {"another form", "/sendsave.asp",
       head("/sendsave.asp", "Content-Length: " + std::to_string(photo.size()) + "\r\n") + photo,
       "您提交的内容太长，请删减后再提交。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string reply = exchange(c.request);
    ASSERT_TRUE(reply.starts_with("HTTP/1.1 413 ")) << reply.substr(0, 200);
    const std::string header = reply.substr(0, reply.find("\r\n\r\n"));
    EXPECT_NE(header.find("Content-Type: text/html; charset=gb2312"), std::string::npos) << header;
    EXPECT_NE(header.find("Connection: close"), std::string::npos) << header;
    EXPECT_NE(gbk::toUtf8(reply).find(c.message), std::string::npos) << gbk::toUtf8(reply);
    EXPECT_TRUE(reply.ends_with("<closed>")) << reply.substr(reply.size() - 100);
  }
  EXPECT_TRUE(album().empty());
  EXPECT_EQ(query(headPhoto), headPhotoBefore);
  expectFoldersMatchAlbum();
}

}  // namespace
}  // namespace zurvafun
