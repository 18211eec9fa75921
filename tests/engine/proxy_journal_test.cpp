/*
 * Pins down the text form of the proxy journal by decoding hand-written byte strings and by
 * encoding records and decoding them again. Fields separated by whitespace carry a version, a
 * port, three pairs of flag and value, and the applied server string; version 3 adds a line of two
 * flags and seven key lines. A decode result without a value means the bytes were refused.
 */
#include "engine/proxy/proxy_journal.h"

#include <gtest/gtest.h>

namespace yunfan {
namespace {

constexpr char kApplied[] = "\"http=127.0.0.1:7890;https=127.0.0.1:7890\"";

TEST(ProxyJournalTest, ReadsOnlyWellFormedRecords) {
  struct Case {
    const char* name;
    std::string bytes;
    bool accepted;
  };
  // Finishes the third pair after its flag 0 and adds the applied server, so a case that uses it
  // spells out only what comes before.
  const std::string tail = std::string(" \"\"\r\n") + kApplied + "\r\n";
  // 4294967296 is 2^32, one more than 32 bits hold, and 65536 is one above the highest port. In
  // the UTF-8 cases C3 needs a second byte from 80 to BF, which 28 is not, and ED A0 80 would
  // spell the surrogate U+D800.
  const Case cases[] = {
      {"as written", "2\r\n7890\r\n1 1\r\n1 \"s\"\r\n0" + tail, true},
      {"other whitespace", "2 7890\n1\t1 1 \"s\" 0" + tail + " \n", true},
      {"absent value with leftovers", "2\r\n7890\r\n0 5\r\n0 \"s\"\r\n0" + tail, true},
      {"flag 2", "2\r\n7890\r\n2 1\r\n1 \"s\"\r\n0" + tail, false},
      {"enable above 32 bits", "2\r\n7890\r\n1 4294967296\r\n1 \"s\"\r\n0" + tail, false},
      {"signed number", "2\r\n+7890\r\n1 1\r\n1 \"s\"\r\n0" + tail, false},
      {"number glued to text", "2\r\n7890x\r\n1 1\r\n1 \"s\"\r\n0" + tail, false},
      {"unquoted text", "2\r\n7890\r\n1 1\r\n1 s\r\n0" + tail, false},
      {"quotes glued together", "2\r\n7890\r\n1 1\r\n1 \"s\"\"t\"\r\n0" + tail, false},
      {"no closing quote", "2\r\n7890\r\n1 1\r\n1 \"s", false},
      {"backslash at the end", "2\r\n7890\r\n1 1\r\n1 \"s\\", false},
      {"invalid UTF-8", "2\r\n7890\r\n1 1\r\n1 \"\xC3\x28\"\r\n0" + tail, false},
      {"UTF-16 surrogate in UTF-8", "2\r\n7890\r\n1 1\r\n1 \"\xED\xA0\x80\"\r\n0" + tail, false},
      {"byte-order mark",
       "\xEF\xBB\xBF"
       "2\r\n7890\r\n1 1\r\n1 \"s\"\r\n0" +
           tail,
       false},
      {"seventh field", "2\r\n7890\r\n1 1\r\n1 \"s\"\r\n0" + tail + "1\r\n", false},
      {"port 65536", "2\r\n65536\r\n1 1\r\n1 \"s\"\r\n0" + tail, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(DecodeProxyJournal(test.bytes).has_value(), test.accepted);
  }
}

TEST(ProxyJournalTest, AbsentValuesCarryNothing) {
  // The flags are 0 while 5, "s" and "u" still fill the value positions; equality with a default
  // snapshot shows that the decoder drops them.
  const auto record = DecodeProxyJournal(std::string("2 7890 0 5 0 \"s\" 0 \"u\" ") + kApplied);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->saved, ProxySnapshot{});
}

TEST(ProxyJournalTest, RoundTripsEveryByteOfTheTexts) {
  std::string every_byte_as_utf8;
  // Stops at 0x7F because a lone byte from 0x80 up is not valid UTF-8. The range takes in NUL,
  // line breaks, the quote and the backslash.
  for (int byte = 0; byte < 0x80; ++byte) every_byte_as_utf8.push_back(static_cast<char>(byte));
  every_byte_as_utf8 += "云帆 \U0001F6A2";
  // The auto-config text is backslash, quote, backslash: without escaping, its last character
  // would swallow the closing quote.
  const ProxyJournalRecord record = {
      .port = 1,
      .saved = {.has_proxy_enable = true,
                .proxy_enable = 0xFFFFFFFF,
                .has_proxy_server = true,
                .proxy_server = every_byte_as_utf8,
                .has_auto_config_url = true,
                .auto_config_url = "\\\"\\",
                .plasma = std::nullopt},
      .applied_server = ProxyServerString(1),
  };
  EXPECT_EQ(DecodeProxyJournal(EncodeProxyJournal(record)), record);
}

TEST(ProxyJournalTest, KeepsPlasmaKeysInVersionThreeOnly) {
  ProxyJournalRecord record = {
      .port = 7890, .saved = {}, .applied_server = ProxyServerString(7890)};
  EXPECT_EQ(EncodeProxyJournal(record).substr(0, 3), "2\r\n");

  record.saved.plasma = PlasmaProxyKeys{.file_present = true, .group_present = false, .lines = {}};
  record.saved.plasma->lines[1] = " httpProxy = \"http://proxy.corp 3128\" \\ ";
  record.saved.plasma->lines[5] = "NoProxyFor=";
  const std::string bytes = EncodeProxyJournal(record);
  EXPECT_EQ(bytes.substr(0, 3), "3\r\n");
  EXPECT_EQ(DecodeProxyJournal(bytes), record);

  const std::string head =
      "3\r\n7890\r\n0 0\r\n0 \"\"\r\n0 \"\"\r\n" + std::string(kApplied) + "\r\n";
  std::string keys;
  // A key line takes 9 bytes: flag, space, five for the quoted text and two for the line end.
  // Cutting 9 bytes therefore leaves six keys, and substr(9) makes room for a replaced first key.
  for (int key = 0; key < 7; ++key) keys += "1 \"k=v\"\r\n";
  struct Case {
    const char* name;
    std::string bytes;
    bool accepted;
  };
  const Case cases[] = {
      {"every key", head + "1 1\r\n" + keys, true},
      {"no Plasma lines", head, false},
      {"a key short", head + "1 1\r\n" + keys.substr(0, keys.size() - 9), false},
      {"a line break inside a key", head + "1 1\r\n1 \"k=\nv\"\r\n" + keys.substr(9), false},
      {"file flag 2", head + "2 1\r\n" + keys, false},
      {"a key more", head + "1 1\r\n" + keys + "0 \"\"\r\n", false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(DecodeProxyJournal(test.bytes).has_value(), test.accepted);
  }
}

}  // namespace
}  // namespace yunfan
