/*
 * Builds and reads the packed text columns of a member row: items joined by "#", places and ranges
 * joined by "-", and values that end in one flag character. Readers split on the separators and
 * let itemAt fill any missing item with empty text. Builders check every item first and throw
 * std::invalid_argument, through require or through userDataProblem. The text overload of
 * userDataProblem re-splits a stored value and compares it back before checking its items. Photo
 * entries use the same one-character suffix as name and idno, so splitFlag serves both.
 */
#include "model/member_record.h"

#include <charconv>
#include <stdexcept>

#include "runtime/text.h"

namespace zurvafun::member {

namespace {

bool allDigits(std::string_view s) {
  // Empty text is not a number here, so isCode refuses "" instead of reading it as 0.
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A code of exactly `width` digits within [low, high].
bool isCode(std::string_view s, std::size_t width, int low, int high) {
  // The width is checked before converting, so "0123" fails for width 3. Since only digits pass,
  // from_chars cannot fail, and with widths of at most 4 the value fits in an int. Example:
  // isCode("125", 3, 122, 128) gives n = 125, so true.
  if (s.size() != width || !allDigits(s)) return false;
  int n = 0;
  std::from_chars(s.data(), s.data() + s.size(), n);
  return n >= low && n <= high;
}

std::string itemAt(const std::vector<std::string>& items, std::size_t index) {
  // An index past the end reads as empty text; every lenient reader relies on this.
  return index < items.size() ? items[index] : std::string();
}

Place readPlace(std::string_view item) {
  // "A-B-C" reads as province "A" and city "B", and the rest is dropped. The text overload of
  // userDataProblem compares back to catch this.
  std::vector<std::string> parts = Split(item, "-");
  return {itemAt(parts, 0), itemAt(parts, 1)};
}

// A place is stored as "province-city": neither half may hold "#" or "-".
bool isPlacePart(std::string_view s) {
  return s.find('#') == std::string_view::npos && s.find('-') == std::string_view::npos;
}

void require(bool condition, const char* what) {
  if (!condition) throw std::invalid_argument(what);
}

std::string withFlag(std::string_view value, int flag) {
  std::string s(value);
  // For flags 1 to 4 this appends a single digit, which splitFlag later takes back as the last
  // character.
  s += std::to_string(flag);
  return s;
}

}  // namespace

// ---- userdata

std::string userDataProblem(const UserData& d) {
  if (!isCode(d.birthYear, 4, 0, 9999)) return "birth year must be four digits";
  if (!(d.looks.size() == 1 && ((d.looks[0] >= '0' && d.looks[0] <= '9') || d.looks[0] == 'f'))) {
    return "looks must be one of 0-9 or f";
  }
  if (!isCode(d.marital, 1, 1, 3)) return "marital status must be one digit 1-3";
  if (!isCode(d.ethnic, 2, 39, 49)) return "ethnic group must be two digits 39-49";
  // The residence's "-" must be the first "-" of the text.
  if (!isPlacePart(d.nativeRegion)) return "native region holds \"#\" or \"-\"";
  if (!isPlacePart(d.residence.province) || !isPlacePart(d.residence.city) ||
      !isPlacePart(d.household.province) || !isPlacePart(d.household.city)) {
    return "a province or city holds \"#\" or \"-\"";
  }
  // The education code is found as the first "#12": no earlier item may begin with "12".
  if (d.nativeRegion.starts_with("12") || d.residence.province.starts_with("12")) {
    return "an item before the education code begins with \"12\"";
  }
  if (!isCode(d.education, 3, 122, 128)) return "education must be three digits 122-128";
  if (!isCode(d.housing, 3, 205, 210)) return "housing must be three digits 205-210";
  return "";
}

std::string userDataProblem(std::string_view stored) {
  std::vector<std::string> items = Split(stored, "#");
  // Exactly nine items are required; a "#" inside any item changes the count.
  if (items.size() != kUserDataItems) return "userdata must hold nine items";
  // Without a "-", the reader would give an empty city and the later compare-back would not
  // explain why.
  if (items[5].find('-') == std::string::npos || items[7].find('-') == std::string::npos) {
    return "residence and household register must be \"province-city\"";
  }
  UserData d = readUserData(stored);
  // A place part with a second "-" would be cut off by the reader: compare back.
  if (d.residence.province + "-" + d.residence.city != items[5] ||
      d.household.province + "-" + d.household.city != items[7]) {
    return "a province or city holds \"-\"";
  }
  return userDataProblem(d);
}

std::string buildUserData(const UserData& d) {
  std::string problem = userDataProblem(d);
  // The check runs before joining, so a built text always passes the text overload of
  // userDataProblem.
  if (!problem.empty()) throw std::invalid_argument("userdata: " + problem);
  return Join({d.birthYear, d.looks, d.marital, d.ethnic, d.nativeRegion,
               d.residence.province + "-" + d.residence.city, d.education,
               d.household.province + "-" + d.household.city, d.housing},
              "#");
}

std::string birthYearText(std::string_view stored) { return Left(stored, 4); }

UserData readUserData(std::string_view stored) {
  std::vector<std::string> items = Split(stored, "#");
  UserData d;
  d.birthYear = itemAt(items, 0);
  d.looks = itemAt(items, 1);
  d.marital = itemAt(items, 2);
  d.ethnic = itemAt(items, 3);
  d.nativeRegion = itemAt(items, 4);
  d.residence = readPlace(itemAt(items, 5));
  d.education = itemAt(items, 6);
  d.household = readPlace(itemAt(items, 7));
  d.housing = itemAt(items, 8);
  return d;
}

// ---- name and idno

std::string buildName(std::string_view fullName, int visibility) {
  require(visibility >= kPublic && visibility <= kSecret, "name: visibility must be 1-4");
  require(Len(fullName) <= 16, "name: at most 16 characters");
  return withFlag(fullName, visibility);
}

Flagged splitFlag(std::string_view stored) {
  long n = Len(stored);
  // An empty text gives an empty value and an empty flag. For "Li1", value is "Li" and flag is
  // "1".
  if (n == 0) return {};
  return {Left(stored, n - 1), Right(stored, 1)};
}

Flagged readName(std::string_view stored) { return splitFlag(stored); }

std::string buildIdNo(std::string_view number, int documentType) {
  require(documentType >= 1 && documentType <= 3, "idno: document type must be 1-3");
  require(Len(number) <= 18, "idno: at most 18 characters");
  return withFlag(number, documentType);
}

// Trimming comes first, so a trailing blank is never taken as the type digit.
Flagged readIdNo(std::string_view stored) { return splitFlag(Trim(stored)); }

// ---- pay, mobile, lianxi

std::string buildPay(int incomeCode, int visibility) {
  require(incomeCode >= 222 && incomeCode <= 237, "pay: income code must be 222-237");
  // Pay takes visibility only up to kFriends; kSecret (4) is refused.
  require(visibility >= kPublic && visibility <= kFriends, "pay: visibility must be 1-3");
  // Example: buildPay(225, 2) gives "225#2".
  return std::to_string(incomeCode) + "#" + std::to_string(visibility);
}

Pay readPay(std::string_view stored) {
  std::vector<std::string> items = Split(stored, "#");
  return {itemAt(items, 0), itemAt(items, 1)};
}

std::string buildMobile(std::string_view number, int flag) {
  require(flag == 1 || flag == 2, "mobile: flag must be 1 or 2");
  require(number.find('#') == std::string_view::npos, "mobile: number holds \"#\"");
  return std::string(number) + "#" + std::to_string(flag);
}

Mobile readMobile(std::string_view stored) {
  std::vector<std::string> items = Split(stored, "#");
  return {itemAt(items, 0), itemAt(items, 1)};
}

std::string buildLianxi(const Contact& c) {
  // A "#" in any of the three items would shift the ones after it when read back.
  for (const std::string* s : {&c.qq, &c.msn, &c.email}) {
    require(s->find('#') == std::string::npos, "lianxi: an item holds \"#\"");
  }
  return c.qq + "#" + c.msn + "#" + c.email;
}

Contact readLianxi(std::optional<std::string_view> stored) {
  // A Null column reads as "###", so all three items come out empty.
  std::vector<std::string> items = Split(stored.value_or("###"), "#");
  return {itemAt(items, 0), itemAt(items, 1), itemAt(items, 2)};
}

// ---- userbz

std::string buildRange(std::string_view low, std::string_view high) {
  // Example: buildRange("20", "30") gives "20-30", and readRange splits it back.
  return std::string(low) + "-" + std::string(high);
}

Range readRange(std::string_view item) {
  std::vector<std::string> parts = Split(item, "-");
  return {itemAt(parts, 0), itemAt(parts, 1)};
}

std::string buildUserBz(const Criteria& criteria) {
  for (const std::string& item : criteria.items) {
    require(item.find('#') == std::string::npos, "userbz: an item holds \"#\"");
  }
  // All 18 items are joined, empty ones too, so each item keeps its position; empty items show as
  // consecutive "#".
  return Join(std::vector<std::string>(criteria.items.begin(), criteria.items.end()), "#");
}

Criteria readUserBz(std::string_view stored) {
  std::vector<std::string> items = Split(stored, "#");
  Criteria c;
  // Stored items past the 18th are ignored, and missing ones read as empty.
  for (std::size_t i = 0; i < c.items.size(); ++i) c.items[i] = itemAt(items, i);
  return c;
}

// ---- nosou

std::string buildNosou(const std::vector<long>& memberIds) {
  std::vector<std::string> items;
  items.reserve(memberIds.size());
  for (long id : memberIds) items.push_back(std::to_string(id));
  return Join(items, "#");
}

std::vector<long> readNosou(std::string_view stored) {
  std::vector<long> ids;
  for (const std::string& item : Split(stored, "#")) {
    long id = 0;
    auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), id);
    // Only an item converted in full counts: "3#x#5" gives {3, 5}, and "12x" or an empty item is
    // skipped.
    if (ec == std::errc() && end == item.data() + item.size() && !item.empty()) ids.push_back(id);
  }
  return ids;
}

// ---- photos

std::string photoEntry(std::string_view fileName, bool approved) {
  std::string s(fileName);
  // The flag is always one character, "1" or "0", so photoFileName can drop exactly one.
  s += approved ? '1' : '0';
  return s;
}

// Only a final '1' counts as approved; empty text counts as not approved.
bool isApproved(std::string_view entry) { return !entry.empty() && entry.back() == '1'; }

std::string photoFileName(std::string_view entry) { return splitFlag(entry).value; }

std::vector<std::string> readPhotoList(std::string_view stored) { return Split(stored, "#"); }

bool namesFile(const std::vector<std::string>& entries, std::string_view fileName) {
  for (const std::string& entry : entries)
    if (photoFileName(entry) == fileName) return true;
  return false;
}

std::string buildPhotoList(const std::vector<std::string>& entries) {
  for (const std::string& e : entries) {
    // An empty entry carries no flag, and a "#" would split it into two entries.
    require(!e.empty() && e.find('#') == std::string::npos,
            "photo: an entry is empty or holds \"#\"");
  }
  return Join(entries, "#");
}

std::string profilePicture(std::string_view stored) {
  std::vector<std::string> entries = readPhotoList(stored);
  // The album's last entry is the profile picture.
  return entries.empty() ? std::string() : entries.back();
}

// Example: member 42 gives "smallphoto42.jpg".
std::string headPhotoName(long userid) { return "smallphoto" + std::to_string(userid) + ".jpg"; }

}  // namespace zurvafun::member
