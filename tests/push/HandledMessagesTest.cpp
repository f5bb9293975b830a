// Each message a broker delivers is handled once: by its "i", or, for a
// delivery flagged as a duplicate, by its packet id and bytes; the last 256
// are kept in a file across starts.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>

#include "platform/Files.h"
#include "platform/posix/TemporaryFolder.h"
#include "platform/push/HandledMessages.h"

namespace {

using platform::push::HandledMessages;

// Checks how firstDelivery decides whether a delivery is new, and what of that memory outlasts the
// object. Asking about a new message also records it, so the answers depend on the order of the
// calls. save() writes the records out, and another HandledMessages on the same path starts from
// them.
platform::ValueMap withId(platform::Value id) { return platform::ValueMap{{"i", std::move(id)}}; }

// With an "i", a message is known by that value and its bytes together; packet id and duplicate
// flag do not matter, and 7 equals "7". Without one, a repeat is recognised only if it is flagged,
// has a packet id other than 0 and carries the same bytes.
TEST(HandledMessages, ADeliveryIsNewUnlessItsMessageWasHandled) {
  struct Delivery {
    platform::ValueMap payload;
    std::string bytes;
    // 0 stands for QoS 0, where MQTT gives a message no packet id.
    std::uint16_t packetId;
    bool duplicate, isNew;
  };
  struct Row {
    const char* name;
    std::vector<Delivery> deliveries;
  } rows[] = {
      {"the same i again, redelivered", {{withId(7), "a", 1, false, true}, {withId(7), "a", 1, true, false}}},
      {"the same i and bytes from another packet", {{withId(7), "a", 1, false, true}, {withId(7), "a", 2, false, false}}},
      {"the same i as text", {{withId(7), "a", 1, false, true}, {withId(std::string("7")), "a", 2, false, false}}},
      {"the same i for other bytes (a service that started over)",
       {{withId(7), "a", 1, false, true}, {withId(7), "b", 2, false, true}}},
      {"another i with the same packet id", {{withId(7), "a", 1, false, true}, {withId(8), "b", 1, true, true}}},
      {"no i: a duplicate of the same bytes", {{{}, "x", 5, false, true}, {{}, "x", 5, true, false}}},
      {"no i: the packet id reused for new bytes", {{{}, "x", 5, false, true}, {{}, "y", 5, true, true}}},
      {"no i: the same bytes, not flagged", {{{}, "x", 5, false, true}, {{}, "x", 5, false, true}}},
      {"no i, QoS 0: nothing to know it by", {{{}, "x", 0, false, true}, {{}, "x", 0, true, true}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A new folder for each row keeps the records of one row from answering for the next.
    platform::TemporaryFolder folder;
    HandledMessages handled(folder.path() + "/handled");
    for (std::size_t n = 0; n < row.deliveries.size(); ++n) {
      const auto& d = row.deliveries[n];
      EXPECT_EQ(handled.firstDelivery(d.payload, d.bytes, d.packetId, d.duplicate), d.isNew) << "delivery " << n;
    }
  }
}

TEST(HandledMessages, TheLast256AreKeptAcrossAStartAndOlderOnesForgotten) {
  platform::TemporaryFolder folder;
  const std::string path = folder.path() + "/handled";
  {
    // This object is gone before the file is read again, so what the next one knows comes from the
    // disk.
    HandledMessages handled(path);
    // All 300 share packet id 1 and are still new, since their "i" tells them apart. Numbers 45 to
    // 300 are the 256 that remain.
    for (int i = 1; i <= 300; ++i) ASSERT_TRUE(handled.firstDelivery(withId(i), "m" + std::to_string(i), 1, false));
    EXPECT_TRUE(handled.unsaved());
    handled.save();
    EXPECT_FALSE(handled.unsaved());
  }
  struct stat info{};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  HandledMessages again(path);
  // Packet id and flag differ from the first delivery; the "i" and the bytes still match.
  EXPECT_FALSE(again.firstDelivery(withId(300), "m300", 9, true));
  // 300 - 255 = 45 is the oldest one kept. It is asked about before 44, because 44 is new, gets
  // recorded and could push 45 out.
  EXPECT_FALSE(again.firstDelivery(withId(300 - 255), "m45", 0, false));
  EXPECT_TRUE(again.firstDelivery(withId(300 - 256), "m44", 0, false)) << "older than the last 256";
}

TEST(HandledMessages, AFileThatIsNotOursStartsWithWhatIsOursAndAnUnreadableOneIsLeftAlone) {
  platform::TemporaryFolder folder;
  const std::string path = folder.path() + "/handled";
  {
    HandledMessages first(path);
    ASSERT_TRUE(first.firstDelivery(withId(5), "five", 0, false));
    first.save();
  }
  const std::string kept = platform::files::read(path).value_or("");
  ASSERT_FALSE(kept.empty());
  {
    // Opening the stream empties the file, so the saved records are written back after the
    // garbage. The reader has to get past the bad lines to find them.
    std::ofstream out(path);
    out << "<garbage>\n\x01\x02\n" << kept;
  }
  {
    HandledMessages handled(path);
    EXPECT_FALSE(handled.firstDelivery(withId(5), "five", 0, false));
    // A message never seen is still new, so the garbage has not made everything look handled.
    EXPECT_TRUE(handled.firstDelivery(withId(7), "seven", 0, false));
  }
  // What cannot be read as a file (a FIFO here, unreadable for root too) is not replaced.
  const std::string fifo = folder.path() + "/handled-fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  HandledMessages handled(fifo);
  // Without a readable file the object still works, starting with no records. This call also gives
  // save() something to write, so the FIFO's survival is not just due to an idle save.
  EXPECT_TRUE(handled.firstDelivery(withId(5), "", 0, false));
  handled.save();
  struct stat info{};
  ASSERT_EQ(::stat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "not written over";
}

}  // namespace
