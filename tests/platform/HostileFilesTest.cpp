// The files the app reads at start come from disk, where anything can be:
// damaged or planted files must neither crash nor block the start, and no
// file is lost or written over unseen.
#include <gtest/gtest.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "platform/Files.h"
#include "platform/PropertyList.h"
#include "platform/posix/FileKeychainItemStore.h"
#include "support/AppHarness.h"

namespace {

using platform::Value;
using platform::ValueMap;
namespace files = platform::files;
namespace plist = platform::plist;

// Builds damaged, oversized, deeply nested and unusual files and gives them to the property list
// parser, the file functions, the image decoder and whole application starts. The helpers at the
// top make the bytes. Most Launch tests follow one pattern: a first AppHarness creates an
// installation, the test changes its files on disk, and a second harness made with
// sameInstallation() starts over the same folders. contents() reads a file whole for the
// comparisons and gives an empty string for one it cannot open, so a test that relies on it has to
// rule out empty results.
std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Appends the lowest `bytes` bytes of v, most significant first, the byte order of both binary
// property lists and PNG: put(out, 8, 4) adds 00 00 00 08.
void put(std::string& out, std::uint64_t v, int bytes) {
  for (int k = bytes - 1; k >= 0; --k) out += static_cast<char>((v >> (8 * k)) & 0xFF);
}

// `depth` arrays, each holding the next.
std::string nestedXml(int depth) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
  // The innermost array is empty, so `depth` counts every container, the outermost included.
  for (int i = 0; i < depth; ++i) out += "<array>";
  for (int i = 0; i < depth; ++i) out += "</array>";
  return out + "</plist>";
}

// The binary counterpart: object i is an array holding one reference, to object i + 1, and the
// last is empty. With depth 3 the objects lie at offsets 8, 13 and 18 and the offset table begins
// at 19.
std::string nestedBinary(std::uint32_t depth) {
  std::string out = "bplist00";
  std::vector<std::uint64_t> offsets;
  for (std::uint32_t i = 0; i < depth; ++i) {
    offsets.push_back(out.size());
    if (i + 1 < depth) {
      // The high half of the marker byte means array and the low half is the element count: A1
      // holds one reference, A0 none.
      out += static_cast<char>(0xA1);
      put(out, i + 1, 4);
    } else {
      out += static_cast<char>(0xA0);
    }
  }
  // Taken before the offsets are appended, because the trailer has to name the place where the
  // table begins.
  const std::uint64_t table = out.size();
  for (auto o : offsets) put(out, o, 4);
  // The trailer is 32 bytes: six left at zero, one for the width of a table entry, one for the
  // width of a reference, then three eight-byte numbers for the object count, the top object and
  // the table's offset. The two widths must agree with the 4 passed to put() above.
  out += std::string(6, '\0');
  out += '\4';
  out += '\4';
  put(out, depth, 8);
  put(out, 0, 8);
  put(out, table, 8);
  return out;
}

// A valid PNG, 1-bit grey, of the given size: small on disk, huge decoded.
std::string pngBomb(std::uint32_t width, std::uint32_t height) {
  auto chunk = [](std::string& out, const char* type, const std::string& data) {
    // The length counts the data alone, while the checksum below covers the type and the data.
    put(out, data.size(), 4);
    std::string body = std::string(type, 4) + data;
    out += body;
    put(out, crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())), 4);
  };
  std::string out("\x89PNG\r\n\x1a\n", 8), ihdr;
  put(ihdr, width, 4);
  put(ihdr, height, 4);
  // The length is given because the literal contains zero bytes and would otherwise end after the
  // first one. The bytes stand for bit depth 1, greyscale, and the zero settings for compression,
  // filter and interlace.
  ihdr += std::string("\x01\x00\x00\x00\x00", 5);
  chunk(out, "IHDR", ihdr);
  z_stream z{};
  deflateInit(&z, 9);
  // One filter byte and then eight pixels to a byte, rounded up: a width of 7000 gives 875 + 1 =
  // 876 bytes. The rows are all zeros, which is why they compress to so little.
  std::string row((width + 7) / 8 + 1, '\0'), idat;
  std::vector<unsigned char> buffer(1 << 16);
  for (std::uint32_t y = 0; y < height; ++y) {
    z.next_in = reinterpret_cast<Bytef*>(row.data());
    z.avail_in = static_cast<uInt>(row.size());
    // Only the last row finishes the stream; before that zlib may hold output back.
    const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
    // A completely filled buffer can mean that more output is waiting, so deflate runs again until
    // it leaves room. By then the row has been consumed too.
    do {
      z.next_out = buffer.data();
      z.avail_out = static_cast<uInt>(buffer.size());
      deflate(&z, flush);
      idat.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  chunk(out, "IDAT", idat);
  chunk(out, "IEND", "");
  return out;
}

// Ends the test process if something blocks (a FIFO opened for reading waits for a writer forever).
struct Watchdog {
  // SIGALRM ends a process that does not handle it. There is one alarm per process, so a second
  // Watchdog alive at the same time would restart the first one's minute and cancel it on leaving.
  Watchdog() { ::alarm(60); }
  ~Watchdog() { ::alarm(0); }
};

TEST(PropertyList, NestingIsCappedBeforeTheParserRecurses) {
  struct Case {
    const char* name;
    std::string bytes;
    bool ok;
  } cases[] = {
      // The top-level value and kMaxDepth containers inside it are ours to read.
      {"xml at the limit", nestedXml(plist::kMaxDepth + 1), true},
      {"xml past the limit", nestedXml(plist::kMaxDepth + 2), false},
      {"binary at the limit", nestedBinary(plist::kMaxDepth + 1), true},
      {"binary past the limit", nestedBinary(plist::kMaxDepth + 2), false},
      // Deep enough to end the process on the parser's stack.
      {"xml, 100000 deep", nestedXml(100000), false},
      {"binary, 100000 deep", nestedBinary(100000), false},
  };
  for (const auto& c : cases) {
    auto parsed = plist::parse(c.bytes);
    EXPECT_EQ(parsed.ok(), c.ok) << c.name;
    // The second condition keeps error() from being asked of a result that wrongly succeeded; the
    // line above has already reported that.
    if (!c.ok && !parsed.ok()) {
      EXPECT_TRUE(parsed.error().is(platform::ErrorDomain::PropertyList, platform::plist_error::TooDeep))
          << c.name << ": " << parsed.error().describe();
    }
  }
  // Closing tags the parser skips (in comments, in CDATA) and tags that only
  // look self-closing cannot hide depth.
  std::string hidden = "<plist version=\"1.0\">";
  // Each round opens two arrays and closes none, because the closing tags sit in a comment and in
  // CDATA and the "/>" is inside a quoted attribute. The 15000 rounds are therefore 30000 levels
  // deep.
  for (int i = 0; i < 15000; ++i) hidden += "<array><!--</array>--><array a=\"/>\"><![CDATA[</array>]]>";
  auto parsed = plist::parse(hidden);
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.error().code, platform::plist_error::TooDeep) << parsed.error().describe();
}

TEST(PropertyList, BinaryReferencesThatLoopOrPointOutsideAreRefused) {
  std::string self = "bplist00";
  self += static_cast<char>(0xA1);
  put(self, 0, 4);  // object 0 holds itself
  const std::uint64_t table = self.size();
  // The table's only entry: object 0 begins right after the eight-byte header.
  put(self, 8, 4);
  self += std::string(6, '\0') + "\4\4";
  put(self, 1, 8);
  put(self, 0, 8);
  put(self, table, 8);
  std::string outside = self;
  // The marker is byte 8 and the reference bytes 9 to 12, so this changes its lowest byte and
  // object 0 now points to object 9 in a file of one object.
  outside[12] = 9;  // a reference past the last object
  for (const auto& bytes : {self, outside}) {
    auto parsed = plist::parse(bytes);
    EXPECT_FALSE(parsed.ok());
  }
  // The same object twice is sharing, not a loop.
  std::string shared = "bplist00";
  // Object 0 holds two references, both to object 1. It takes nine bytes from offset 8, which puts
  // object 1 at 17, as the table below says.
  shared += static_cast<char>(0xA2);
  put(shared, 1, 4);
  put(shared, 1, 4);
  shared += static_cast<char>(0xA0);
  const std::uint64_t at = shared.size();
  put(shared, 8, 4);
  put(shared, 17, 4);
  shared += std::string(6, '\0') + "\4\4";
  put(shared, 2, 8);
  put(shared, 0, 8);
  put(shared, at, 8);
  auto parsed = plist::parse(shared);
  ASSERT_TRUE(parsed.ok()) << parsed.error().describe();
  EXPECT_EQ(parsed.value(), Value(platform::ValueArray{Value(platform::ValueArray{}), Value(platform::ValueArray{})}));
}

TEST(PropertyList, DatesAndDataReadAndAreWrittenBackUnchanged) {
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<plist version=\"1.0\"><dict>"
      "<key>when</key><date>2024-02-29T12:34:56Z</date>"
      "<key>before</key><date>1999-12-31T23:59:59Z</date>"
      "<key>blob</key><data>AAEC/w==</data>"
      "<key>uid</key><dict><key>CF$UID</key><integer>7</integer></dict>"
      "<key>text</key><string>kept</string>"
      "</dict></plist>";
  auto parsed = plist::parse(xml);
  ASSERT_TRUE(parsed.ok()) << parsed.error().describe();
  const ValueMap& m = *parsed.value().asMap();
  ASSERT_TRUE(m.at("when").asDate());
  // That day begins at 1709164800, and 12:34:56 is 45296 seconds into it. The date is a leap day,
  // so a wrong leap-year rule would show here.
  EXPECT_EQ(m.at("when").asDate()->microsecondsSince1970, 1709210096LL * 1000000);
  EXPECT_EQ(m.at("when").description(), "2024-02-29 12:34:56 +0000");
  // One second before 2000 began at 946684800.
  EXPECT_EQ(m.at("before").asDate()->microsecondsSince1970, 946684799LL * 1000000);
  ASSERT_TRUE(m.at("blob").asData());
  EXPECT_EQ(m.at("blob").asData()->bytes, std::string("\x00\x01\x02\xff", 4));
  EXPECT_EQ(m.at("blob").description(), "<000102ff>");
  EXPECT_FALSE(m.at("blob").isString());
  // Written and read again: the same values, and the same text once more.
  const std::string written = plist::toXml(parsed.value());
  auto again = plist::parse(written);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value(), parsed.value());
  // Compared with the first output rather than with the input, whose layout need not be the
  // writer's own.
  EXPECT_EQ(plist::toXml(again.value()), written);
  EXPECT_NE(written.find("<date>2024-02-29T12:34:56Z</date>"), std::string::npos) << written;
}

TEST(Files, ReadRegularTellsAbsentFromUnreadableAndStopsAtTheCap) {
  platform::TemporaryFolder t;
  const std::string dir = t.path();
  ASSERT_TRUE(files::writeAtomically(dir + "/small", "abc").ok());
  ASSERT_TRUE(files::writeAtomically(dir + "/big", std::string(5000, 'x')).ok());
  ASSERT_EQ(::mkdir((dir + "/folder").c_str(), 0700), 0);
  ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
  // Endless to read, yet it has to fail as unreadable and not as too large: it is turned down for
  // being a device. The link to "small" is followed and read, so links as such are not the reason.
  ASSERT_EQ(::symlink("/dev/zero", (dir + "/zero").c_str()), 0);
  ASSERT_EQ(::symlink("small", (dir + "/link").c_str()), 0);
  enum Outcome { Absent, Content, Unreadable, TooLarge };
  struct Case {
    const char* name;
    Outcome outcome;
  } cases[] = {{"missing", Absent}, {"small", Content}, {"link", Content},    {"big", TooLarge},
               {"folder", Unreadable}, {"fifo", Unreadable}, {"zero", Unreadable}};
  Watchdog watchdog;
  for (const auto& c : cases) {
    auto r = files::readRegular(dir + "/" + c.name, 4096);
    switch (c.outcome) {
      case Absent:
        // A missing file is a success without a value, so a caller can tell a first start from a
        // file it could not read.
        ASSERT_TRUE(r.ok()) << c.name;
        EXPECT_FALSE(r.value().has_value()) << c.name;
        break;
      case Content:
        ASSERT_TRUE(r.ok()) << c.name;
        EXPECT_EQ(r.value(), std::optional<std::string>("abc")) << c.name;
        break;
      case Unreadable:
      case TooLarge:
        ASSERT_FALSE(r.ok()) << c.name;
        // Both outcomes are failures; isTooLarge() is what separates them.
        EXPECT_EQ(files::isTooLarge(r.error()), c.outcome == TooLarge) << c.name << ": " << r.error().message;
        EXPECT_NE(r.error().message.find(c.name), std::string::npos) << r.error().message;
        break;
    }
  }
  // The cap is inclusive: 5000 bytes pass with a cap of 5000.
  EXPECT_TRUE(files::readRegular(dir + "/big", 5000).ok());
  // Root can read a file whatever its mode, so the check would fail there.
  if (::geteuid() != 0) {
    ASSERT_EQ(::chmod((dir + "/small").c_str(), 0), 0);
    auto r = files::readRegular(dir + "/small", 4096);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, EACCES);
  }
}

TEST(Files, ExistingFoldersOfOursBecomePrivateAndOthersKeepTheirMode) {
  platform::TemporaryFolder t;
  const std::string parent = t.path() + "/shared";
  ASSERT_EQ(::mkdir(parent.c_str(), 0755), 0);
  // The umask can take bits away from the mode given to mkdir, so chmod sets the starting mode
  // exactly.
  ASSERT_EQ(::chmod(parent.c_str(), 0755), 0);
  const std::string mine = parent + "/mine";
  ASSERT_EQ(::mkdir(mine.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(mine.c_str(), 0755), 0);
  ASSERT_TRUE(files::ensurePrivateDirectory(mine).ok());
  struct stat st{};
  ASSERT_EQ(::stat(mine.c_str(), &st), 0);
  // The mask 07777 takes in the set-id and sticky bits as well, so none of them may be left set.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  // The folder it lives in is not ours to change.
  ASSERT_EQ(::stat(parent.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  // Giving a folder to another user takes root, so this half runs only there.
  if (::geteuid() == 0) {
    // Owned by someone else: left as it is.
    const std::string theirs = parent + "/theirs";
    ASSERT_EQ(::mkdir(theirs.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(theirs.c_str(), 0755), 0);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    // A folder that belongs to someone else is not an error: the call succeeds and leaves the mode
    // alone.
    ASSERT_TRUE(files::ensurePrivateDirectory(theirs).ok());
    ASSERT_EQ(::stat(theirs.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
  }
}

TEST(Launch, ContainerAndKeychainFoldersThatExistOpenBecomePrivate) {
  platform::TemporaryFolder t;
  platform::PlatformOptions o;
  o.containerDir = t.path() + "/container";
  o.keychainDir = t.path() + "/keychain";
  // Parents come before their children, since mkdir makes one level at a time.
  for (const auto& dir : {o.containerDir, o.containerDir + "/Library", o.containerDir + "/Library/Preferences",
                          o.containerDir + "/Documents", o.keychainDir}) {
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0) << dir;
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0) << dir;
  }
  AppHarness h(o);
  // Installing is enough to tighten the folders; the launch is not needed for it.
  h.install();
  for (const auto& dir : {o.containerDir, o.containerDir + "/Library", o.containerDir + "/Library/Preferences",
                          o.containerDir + "/Documents", o.keychainDir}) {
    struct stat st{};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u) << dir;
  }
}

TEST(Launch, TheSweepTakesOnlyOurOwnTemporaryFiles) {
  AppHarness first;
  first.launch();
  const auto layout = platform::layoutOf(first.app.options());
  const std::string ours = layout.defaultsFile() + ".tmp-123-456789";
  const std::string oursInKeychain = first.app.options().keychainDir + "/items.plist.tmp-9-1";
  // Written by the shared HTTP client and the push registrar, which sweep nothing themselves.
  const std::string cookies = layout.cookieFile() + ".tmp-5-6", permission = layout.root + "/Library/push-permission.tmp-7-8";
  const std::string users[] = {layout.documents + "/holiday.tmp-photo.png", layout.documents + "/notes.tmp-1-2",
                               layout.preferences + "/other.plist.tmp-1-2",
                               layout.defaultsFile() + ".tmp-12-34.png"};
  for (const auto& f : {ours, oursInKeychain, cookies, permission}) ASSERT_TRUE(files::writeAtomically(f, "stray").ok());
  for (const auto& f : users) ASSERT_TRUE(files::writeAtomically(f, "the user's").ok());
  AppHarness second(sameInstallation(first));
  second.launch();
  EXPECT_FALSE(files::exists(ours));
  EXPECT_FALSE(files::exists(oursInKeychain));
  EXPECT_FALSE(files::exists(cookies));
  EXPECT_FALSE(files::exists(permission));
  for (const auto& f : users) EXPECT_EQ(contents(f), "the user's") << f;
}

// The hostile files, planted in place of the user defaults or the keychain
// file of an installation that has run once, and then a start.
TEST(Launch, HostileFilesNeitherCrashNorBlockAndNothingIsLostUnseen) {
  enum class Then { Stops, SetAside };
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> plant;
    Then then;
  };
  auto write = [](std::string bytes) {
    return [bytes](const std::string& path) {
      ::unlink(path.c_str());
      std::ofstream(path, std::ios::binary) << bytes;
    };
  };
  // 3 MB of escaped text in an otherwise sound file.
  std::string escaped = "<plist version=\"1.0\"><dict><key>k</key><string>";
  for (int i = 0; i < 600000; ++i) escaped += "&amp;";
  escaped += "</string></dict></plist>";
  const std::vector<Case> cases = {
      {"nested xml", write(nestedXml(100000)), Then::SetAside},
      {"nested binary", write(nestedBinary(100000)), Then::SetAside},
      {"huge", write(escaped), Then::SetAside},
      {"not a property list", write("\x00garbage"), Then::SetAside},
      {"folder",
       [](const std::string& p) {
         ::unlink(p.c_str());
         ::mkdir(p.c_str(), 0700);
       },
       Then::Stops},
      {"fifo",
       [](const std::string& p) {
         ::unlink(p.c_str());
         ::mkfifo(p.c_str(), 0600);
       },
       Then::Stops},
      {"link to a device",
       [](const std::string& p) {
         ::unlink(p.c_str());
         if (::symlink("/dev/zero", p.c_str()) != 0) ADD_FAILURE() << "symlink " << p;
       },
       Then::Stops},
      {"no permission",
       [](const std::string& p) {
         if (::chmod(p.c_str(), 0) != 0) ADD_FAILURE() << "chmod " << p;
       },
       Then::Stops},
  };
  Watchdog watchdog;
  for (bool keychain : {false, true}) {
    for (const auto& c : cases) {
      if (std::string(c.name) == "no permission" && ::geteuid() == 0) continue;  // root reads it anyway
      SCOPED_TRACE(std::string(keychain ? "keychain: " : "defaults: ") + c.name);
      AppHarness first;
      first.launch();
      const auto options = sameInstallation(first);
      const std::string defaultsFile = platform::layoutOf(options).defaultsFile();
      const std::string keychainFile = options.keychainDir + "/items.plist";
      const std::string target = keychain ? keychainFile : defaultsFile;
      const std::string other = keychain ? defaultsFile : keychainFile;
      const std::string otherBefore = contents(other);
      ASSERT_FALSE(otherBefore.empty());

      c.plant(target);
      struct stat planted{};
      ASSERT_EQ(::lstat(target.c_str(), &planted), 0);
      const std::string plantedBytes = S_ISREG(planted.st_mode) ? contents(target) : "";

      AppHarness second(options);
      if (c.then == Then::Stops) {
        auto started = second.app.install();
        ASSERT_FALSE(started.ok());
        const std::string& message = started.error().message;
        EXPECT_NE(message.find(keychain ? "cannot read the keychain" : "cannot read the user defaults"),
                  std::string::npos)
            << message;
        EXPECT_NE(message.find(target), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        // Untouched: the same kind of thing, and nothing set aside.
        struct stat after{};
        ASSERT_EQ(::lstat(target.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & S_IFMT, planted.st_mode & S_IFMT);
        EXPECT_EQ(after.st_ino, planted.st_ino);
        EXPECT_FALSE(files::exists(target + ".corrupt"));
        EXPECT_FALSE(platform::installed());
      } else {
        second.launch();
        ASSERT_TRUE(platform::installed());
        // The damaged file is kept as it was, and a sound one took its place.
        EXPECT_EQ(contents(target + ".corrupt"), plantedBytes);
        auto rewritten = plist::parse(contents(target));
        ASSERT_TRUE(rewritten.ok()) << rewritten.error().describe();
        ASSERT_TRUE(rewritten.value().asMap());
        bool logged = false;
        for (const auto& line : second.logLines()) logged |= line.find(target + ".corrupt") != std::string::npos;
        EXPECT_TRUE(logged);
        if (!keychain) EXPECT_EQ(second.stored("UD_AUTO_LOGIN_FLAG"), "0");
        else EXPECT_FALSE(GlobalObject::getKeychainItemForKey("UDID").empty());
      }
      if (!keychain || c.then == Then::Stops) {
        EXPECT_EQ(contents(other), otherBefore);
      }
    }
  }
}

// A sound file holding types the app itself never stores, and more items
// than the app knows: the start keeps every one of them.
TEST(Launch, FilesWithEveryPropertyListTypeKeepEveryValue) {
  AppHarness first;
  first.launch();
  const auto options = sameInstallation(first);
  const std::string defaultsFile = platform::layoutOf(options).defaultsFile();
  const std::string keychainFile = options.keychainDir + "/items.plist";
  const std::string udid = GlobalObject::getKeychainItemForKey("UDID");
  ASSERT_FALSE(udid.empty());

  const Value when(platform::Date{1700000000LL * 1000000});
  const Value blob(platform::Data{std::string("\x00\xff secret", 9)});
  ValueMap planted = *plist::parse(contents(defaultsFile)).value().asMap();
  planted["SPLASH_VERSION"] = Value("12");
  planted["UD_PUSH_ID"] = Value("abcdef0123");
  planted["lastSeen"] = when;
  planted["avatar"] = blob;
  planted["deep"] = Value(platform::ValueArray{Value(ValueMap{{"at", when}, {"raw", blob}})});
  ASSERT_TRUE(files::writeAtomically(defaultsFile, plist::toXml(Value(planted))).ok());

  ValueMap items = *plist::parse(contents(keychainFile)).value().asMap();
  items["OtherApp"] = blob;
  items["Expiry"] = when;
  ASSERT_TRUE(files::writeAtomically(keychainFile, plist::toXml(Value(items))).ok());

  AppHarness second(options);
  second.launch();
  EXPECT_EQ(GlobalObject::getKeychainItemForKey("UDID"), udid);
  EXPECT_EQ(second.stored("UD_PUSH_ID"), "abcdef0123");
  EXPECT_EQ(second.stored("SPLASH_VERSION"), "12");
  ASSERT_TRUE(second.defaults().synchronize());
  second.app.terminate();

  auto reread = plist::parse(contents(defaultsFile));
  ASSERT_TRUE(reread.ok());
  for (const char* key : {"lastSeen", "avatar", "deep", "SPLASH_VERSION"})
    EXPECT_EQ(reread.value().asMap()->at(key), planted.at(key)) << key;
  // A new keychain write keeps the items it does not know.
  GlobalObject::setKeychainItem("x", "another");
  auto keychainAfter = plist::parse(contents(keychainFile));
  ASSERT_TRUE(keychainAfter.ok());
  EXPECT_EQ(keychainAfter.value().asMap()->at("OtherApp"), blob);
  EXPECT_EQ(keychainAfter.value().asMap()->at("Expiry"), when);
  EXPECT_FALSE(files::exists(defaultsFile + ".corrupt"));
  EXPECT_FALSE(files::exists(keychainFile + ".corrupt"));
}

TEST(Image, SizesOverTheCapsAreRefusedBeforeDecoding) {
  // Strips one pixel wide or high test each side's cap alone, with little memory. The cap is
  // inclusive: kMaxSide decodes and one more does not.
  struct Case {
    int width, height;
    bool decodes;
  } cases[] = {{platform::Image::kMaxSide, 1, true}, {platform::Image::kMaxSide + 1, 1, false},
               {1, platform::Image::kMaxSide + 1, false}};
  for (const auto& c : cases) {
    platform::Image image(c.width, c.height, std::vector<std::uint8_t>(static_cast<size_t>(c.width) * c.height * 4, 9));
    auto png = image.pngData();
    // Encoding has no such limit, so the refusal below is the decoder's.
    ASSERT_TRUE(png.ok());
    auto decoded = platform::Image::decode(png.value());
    EXPECT_EQ(decoded.has_value(), c.decodes) << c.width << " x " << c.height;
  }
  // Each side within the cap, the area over it.
  const std::string wide = pngBomb(7000, 7000);
  // The size can be read from the header without decoding. 7000 x 7000 is 49 million pixels, or
  // 196 MB at four bytes each.
  EXPECT_EQ(platform::Image::headerSize(wide), (std::pair<int, int>(7000, 7000)));
  EXPECT_FALSE(platform::Image::decode(wide).has_value());
}

TEST(Launch, AnImageBombAsTheStoredSplashIsRefusedAndReplaced) {
  AppHarness first;
  first.install();
  const std::string splash = files::join(platform::documentsDirectory(), "new_splash.png");
  const std::string bomb = pngBomb(20000, 20000);
  // The file stays under 1 MiB although its 400 million pixels would take 1.6 GB as RGBA, so the
  // size on disk gives no warning.
  ASSERT_LT(bomb.size(), 1u << 20);
  ASSERT_TRUE(files::writeAtomically(splash, bomb).ok());
  AppHarness second(sameInstallation(first));
  second.launch();
  EXPECT_TRUE(second.logged("image: refused a picture of 20000 x 20000 pixels"));
  // After the second start, a picture that decodes is stored under the same path.
  auto stored = platform::Image::load(splash);
  ASSERT_TRUE(stored);
  EXPECT_LE(stored->width(), platform::Image::kMaxSide);
}

// Two first starts of two installations that share one keychain folder, at
// the same moment, in two processes: both end with the same device id.
TEST(Launch, PairedFirstStartsOverOneKeychainAgreeOnTheDeviceIdentifier) {
  platform::TemporaryFolder t;
  int split = 0;
  for (int pair = 0; pair < 50; ++pair) {
    const std::string root = t.path() + "/" + std::to_string(pair);
    ASSERT_TRUE(files::ensurePrivateDirectory(root).ok());
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    pid_t children[2];
    for (int n = 0; n < 2; ++n) {
      children[n] = ::fork();
      ASSERT_GE(children[n], 0);
      if (children[n] == 0) {
        ::close(gate[1]);
        char go;
        (void)!::read(gate[0], &go, 1);  // both wait here until the gate closes
        platform::PlatformOptions o;
        o.containerDir = root + "/container" + std::to_string(n);
        o.keychainDir = root + "/keychain";
        int code = 1;
        {
          AppHarness h(o);
          h.launch();
          auto udid = h.shared("SD_UDID");
          if (udid && files::writeAtomically(root + "/udid" + std::to_string(n), *udid).ok()) code = 0;
        }
        ::_exit(code);
      }
    }
    ::close(gate[0]);
    ::close(gate[1]);
    for (pid_t child : children) {
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "pair " << pair;
    }
    const std::string a = contents(root + "/udid0"), b = contents(root + "/udid1");
    ASSERT_EQ(a.size(), 36u);
    split += a != b;
    // And what the keychain holds is that one identifier.
    platform::FileKeychainItemStore store(root + "/keychain");
    auto item = plist::parse(store.find("MerovaDfs").value_or(""));
    ASSERT_TRUE(item.ok());
    EXPECT_EQ(item.value().asMap()->at("UDID").description(), a) << "pair " << pair << " b=" << b << " file=" << contents(root + "/keychain/items.plist");
  }
  EXPECT_EQ(split, 0) << "pairs that ended with two device identifiers";
}

}  // namespace
