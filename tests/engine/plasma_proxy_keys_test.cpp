/*
 * Checks the editor that puts a local proxy into a KDE kioslaverc file and later restores the
 * user's own lines. The cycle is to read and keep the user's keys, write ours, then write the kept
 * keys over the result, which must give back the original bytes. The keys hold whole lines in a
 * fixed order, so spacing survives the cycle, while comparison looks at the values.
 */
#include "engine/proxy/plasma_proxy_keys.h"

#include <gtest/gtest.h>

namespace yunfan {
namespace {

// Holds an httpProxy key in an unrelated group, which shows that keys are matched by group as well
// as by name.
constexpr char kOtherGroups[] =
    "# written by hand\n"
    "[Cache]\n"
    "httpProxy=not ours to touch\n"
    "\n";

// A user's kioslaverc in every shape the editor must give back byte for byte.
struct UserFile {
  const char* name;
  std::string text;
};

// Other tests pick entries by position (0, 7 and 8), so new shapes belong at the end.
const UserFile kUserFiles[] = {
    {"manual with NoProxyFor", std::string(kOtherGroups) + "[Proxy Settings]\n"
                                                           "# corporate proxy\n"
                                                           "NoProxyFor=.corp,10.0.0.0/8\n"
                                                           "NoProxyFor[de]=lokal\n"
                                                           "ProxyType=1\n"
                                                           "httpProxy = http://proxy.corp 3128\n"
                                                           "httpsProxy=http://proxy.corp 3128\n"
                                                           "socksProxy=socks://proxy.corp 1080\n"
                                                           "\n"
                                                           "[Other]\n"
                                                           "key=value\n"},
    {"PAC", "[Proxy Settings]\nProxy Config Script=http://wpad.corp/proxy.pac\nProxyType=2\n"},
    {"none", std::string(kOtherGroups) + "[Proxy Settings]\nProxyType=0\n"},
    {"no group", kOtherGroups},
    {"empty file", ""},
    {"no final line end", "[Proxy Settings]\nProxyType=0"},
    {"CRLF lines", "[Proxy Settings]\r\nProxyType=0\r\nhttpProxy=http://a 1\r\n"},
    {"group twice, last key wins",
     "[Proxy Settings]\nProxyType=0\n[Other]\nx=1\n[Proxy Settings]\nProxyType=2\n"},
    {"ours-named keys elsewhere", "httpProxy=top level\n[Proxy Settings][Sub]\nProxyType=0\n"},
};

TEST(PlasmaProxyKeysTest, WritingOursAndThenTheUsersKeysGivesTheFileBackByteForByte) {
  const PlasmaProxyKeys ours = PlasmaProxyKeysFor(7890);
  for (const UserFile& user : kUserFiles) {
    SCOPED_TRACE(user.name);
    // Has to be read from the untouched text: it records both the user's lines and whether the
    // file had the proxy group at all.
    const PlasmaProxyKeys saved = ReadPlasmaProxyKeys(user.text);
    const std::string applied = WritePlasmaProxyKeys(user.text, ours);
    EXPECT_TRUE(SamePlasmaProxyValues(ReadPlasmaProxyKeys(applied), ours)) << applied;
    // The restore starts from the applied text, so it must also take out lines and a group header
    // that only our write added, as in the "no group" case.
    EXPECT_EQ(WritePlasmaProxyKeys(applied, saved), user.text);
  }
}

TEST(PlasmaProxyKeysTest, ReadsTheLinesKConfigReads) {
  const PlasmaProxyKeys keys = ReadPlasmaProxyKeys(kUserFiles[0].text);
  EXPECT_TRUE(keys.group_present);
  // Slots follow the order in which the keys are written: 0 is ProxyType, 1 httpProxy, 2
  // httpsProxy, 3 ftpProxy, 4 socksProxy, 5 NoProxyFor and 6 ReversedException. An absent key
  // leaves its slot empty.
  EXPECT_EQ(keys.lines[0], "ProxyType=1");
  EXPECT_EQ(keys.lines[1], "httpProxy = http://proxy.corp 3128");  // blanks kept for the way back
  EXPECT_EQ(keys.lines[3], std::nullopt);                          // ftpProxy
  EXPECT_EQ(keys.lines[5], "NoProxyFor=.corp,10.0.0.0/8");         // not the locale variant

  // The group occurs twice, with ProxyType=0 and then 2; the later line counts.
  EXPECT_EQ(ReadPlasmaProxyKeys(kUserFiles[7].text).lines[0], "ProxyType=2");
  // [Proxy Settings][Sub] is a different, nested group, so its ProxyType is not read and the group
  // counts as absent.
  EXPECT_EQ(ReadPlasmaProxyKeys(kUserFiles[8].text),
            (PlasmaProxyKeys{.file_present = true, .group_present = false, .lines = {}}));
}

TEST(PlasmaProxyKeysTest, OursIsManualHttpAndHttpsToTheLocalListenerInKdesOwnForm) {
  // Starting from empty text also shows that the group header is created. KDE separates host and
  // port with a blank, not a colon.
  const std::string applied = WritePlasmaProxyKeys("", PlasmaProxyKeysFor(7890));
  EXPECT_EQ(applied,
            "[Proxy Settings]\n"
            "ProxyType=1\n"
            "httpProxy=http://127.0.0.1 7890\n"
            "httpsProxy=http://127.0.0.1 7890\n"
            "ftpProxy=\n"
            "socksProxy=\n"
            "NoProxyFor=localhost,127.0.0.1,::1\n"
            "ReversedException=false\n");
}

TEST(PlasmaProxyKeysTest, ComparesValuesAsKConfigReadsThem) {
  PlasmaProxyKeys spaced = PlasmaProxyKeysFor(7890);
  spaced.lines[1] = "  httpProxy =  http://127.0.0.1 7890 ";
  EXPECT_TRUE(SamePlasmaProxyValues(spaced, PlasmaProxyKeysFor(7890)));
  EXPECT_FALSE(SamePlasmaProxyValues(PlasmaProxyKeysFor(7891), PlasmaProxyKeysFor(7890)));
  PlasmaProxyKeys missing = PlasmaProxyKeysFor(7890);
  // A key that is absent is not the same as one that is present but empty, such as "ftpProxy=".
  missing.lines[3].reset();
  EXPECT_FALSE(SamePlasmaProxyValues(missing, PlasmaProxyKeysFor(7890)));
}

TEST(PlasmaProxyKeysTest, KeepsTheGroupWhenTheUserAddedToItMeanwhile) {
  const PlasmaProxyKeys saved = ReadPlasmaProxyKeys(kOtherGroups);
  std::string applied = WritePlasmaProxyKeys(kOtherGroups, PlasmaProxyKeysFor(7890));
  // Our group was added at the end of the file, so this appended line falls inside it. Restoring
  // removes our seven keys but keeps the header, which the user's line now needs.
  applied += "Proxy Config Script=http://mine\n";
  EXPECT_EQ(WritePlasmaProxyKeys(applied, saved),
            std::string(kOtherGroups) + "[Proxy Settings]\nProxy Config Script=http://mine\n");
}

}  // namespace
}  // namespace yunfan
