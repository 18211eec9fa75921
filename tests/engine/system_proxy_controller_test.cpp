/*
 * Checks that the proxy settings found before Apply come back exactly after Restore, also when a
 * write fails or the process ends midway. The fixture pairs a fake settings store with a real
 * journal file behind a wrapper that injects faults. The controllers it makes share both, so a
 * second controller sees what a first one left in the settings and on disk, but not its memory. A
 * typical test sets the starting values, applies a port, breaks or changes something, restores,
 * and then compares the values, the journal file and the count of notifications.
 */
#include "engine/proxy/system_proxy_controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "engine/platform/file_journal_storage.h"
#include "engine/proxy/proxy_journal.h"
#include "fake_user_proxy_settings.h"
#include "faulty_journal_storage.h"
#include "proxy_result_printer.h"
#include "support/temporary_directory.h"

namespace yunfan {
namespace {

using testing::TemporaryDirectory;

using SettingsStep = FakeUserProxySettings::Step;
using JournalStep = FaultyJournalStorage::Step;

// The exact text Apply has to write for port 7890. The journal tests also use it as the last line
// of a record, so it must match the controller's own format to the byte.
constexpr char kServer7890[] = "http=127.0.0.1:7890;https=127.0.0.1:7890";

// All three values are present while the proxy itself is off, so a restore that loses a value or
// leaves the proxy switched on shows up in a plain comparison.
const ProxyValues kUserValues = {
    .proxy_enable = 0,
    .proxy_server = "corp-proxy:3128",
    .auto_config_url = "http://wpad.corp/proxy.pac",
};
// std::nullopt stands for an absent value, which is not the same as an empty string: Apply has to
// delete the auto-config URL, not blank it.
const ProxyValues kApplied7890 = {
    .proxy_enable = 1, .proxy_server = kServer7890, .auto_config_url = std::nullopt};

ProxyResult Failure(const char* code, const char* message) {
  return ProxyResult::Failure(code, message);
}

// Starts each test with the user's values in place and no journal directory on disk. controller_
// keeps its memory through a test, while FreshController() has only the settings and the file to
// go by, so a test chooses which of the two must carry the restore.
class SystemProxyControllerTest : public ::testing::Test {
 protected:
  SystemProxyControllerTest() { settings_.values = kUserValues; }

  // A controller with nothing in memory, as a recovery process or the next start has.
  SystemProxyController FreshController() { return SystemProxyController(settings_, journal_); }

  const std::filesystem::path& journal_path() const { return files_.path(); }
  bool JournalExists() const { return std::filesystem::exists(journal_path()); }

  // Where a journal that cannot be decoded ends up: in the same directory, under the journal's
  // name with .invalid added.
  std::filesystem::path set_aside_path() const {
    return journal_path().parent_path() / "proxy.snapshot.invalid";
  }

  // Binary mode keeps \r\n as two bytes. In text mode Windows would turn it into \n, and the
  // byte-for-byte comparisons would fail.
  static std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::string JournalBytes() const { return ReadFile(journal_path()); }

  void WriteJournal(const std::string& bytes) {
    std::filesystem::create_directories(journal_path().parent_path());
    // The unnamed stream closes at the end of the statement, so the bytes are in the file before a
    // controller goes to read it.
    std::ofstream(journal_path(), std::ios::binary) << bytes;
  }

  // The order of these members matters, as they are built from top to bottom: files_ needs the
  // temporary path, journal_ wraps files_, and controller_ takes settings_ and journal_.
  // Destruction runs the other way, so the directory is deleted last.
  TemporaryDirectory temporary_;
  FileJournalStorage files_{temporary_.path() / "Yunfan" / "runtime" / "proxy.snapshot"};
  FaultyJournalStorage journal_{files_};
  FakeUserProxySettings settings_;
  SystemProxyController controller_{settings_, journal_};
};

TEST_F(SystemProxyControllerTest, AppliesWithJournalWrittenFirstThenRestoresExactValues) {
  // Odd starting states: an empty string has to stay distinct from an absent value, and 0xFFFFFFFF
  // has to come back as that number, not as a plain 1 for "on".
  const ProxyValues before_cases[] = {
      kUserValues,
      {},  // nothing set at all: everything must be absent again afterwards
      {.proxy_enable = 1, .proxy_server = "", .auto_config_url = std::nullopt},
      {.proxy_enable = 0xFFFFFFFF, .proxy_server = std::nullopt, .auto_config_url = ""},
  };
  for (const ProxyValues& before : before_cases) {
    // Each state is restored once by the controller that applied, which may use its memory, and
    // once by a new one that has only the journal.
    for (const bool fresh_restorer : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "fresh restorer " << fresh_restorer);
      settings_.values = before;
      settings_.notifications = 0;
      SystemProxyController applier = FreshController();

      ASSERT_EQ(applier.Apply(7890), ProxyResult::Success());
      EXPECT_EQ(settings_.values, kApplied7890);
      EXPECT_EQ(settings_.notifications, 1);
      EXPECT_TRUE(JournalExists());

      SystemProxyController recovery = FreshController();
      SystemProxyController& restorer = fresh_restorer ? recovery : applier;
      EXPECT_EQ(restorer.Restore(), ProxyResult::Success());
      EXPECT_EQ(settings_.values, before);
      EXPECT_EQ(settings_.notifications, 2);
      EXPECT_FALSE(JournalExists());
      // The journal is gone by now, so a repeated Restore succeeds without announcing anything;
      // the count stays at 2, one for Apply and one for the first Restore.
      EXPECT_EQ(restorer.Restore(), ProxyResult::Success());
      EXPECT_EQ(settings_.notifications, 2);
    }
  }
}

TEST_F(SystemProxyControllerTest, WritesVersionTwoJournalWithQuotedForm) {
  settings_.values = {
      .proxy_enable = 0, .proxy_server = R"(a"b\c)", .auto_config_url = std::nullopt};
  ASSERT_TRUE(controller_.Apply(7890).ok);
  // The lines are version, port, then a presence flag and value for the enable value, the server
  // and the auto-config URL, and last the server text that was applied. The quote and the
  // backslash in a"b\c each gain a backslash, and the absent URL is written as 0 with an empty
  // string.
  EXPECT_EQ(JournalBytes(), "2\r\n7890\r\n1 0\r\n1 \"a\\\"b\\\\c\"\r\n0 \"\"\r\n\"" +
                                std::string(kServer7890) + "\"\r\n");
  EXPECT_FALSE(std::filesystem::exists(journal_path().string() + ".tmp"));
}

// The record is made of lines and quoted texts, so these values hold what could break it: a
// backslash right before the closing quote, line breaks inside a value, and 0x1A, which Windows
// text mode takes as the end of a file. A fresh controller restores, so the values must come from
// the file.
TEST_F(SystemProxyControllerTest, HostileTextsSurviveTheJournal) {
  settings_.values = {
      .proxy_enable = 1,
      .proxy_server = R"(" \" \\ \\" trailing\)",
      .auto_config_url = "line\r\nbreak \t tab \"quoted\" 云帆 \x1a end\\",
  };
  const ProxyValues before = settings_.values;
  // 65535 is the highest port Apply takes; 65536 is refused in a later test.
  ASSERT_TRUE(controller_.Apply(65535).ok);
  EXPECT_EQ(FreshController().Restore(), ProxyResult::Success());
  EXPECT_EQ(settings_.values, before);
}

// Once the settings differ from what was applied, they belong to someone else: Restore reports
// success and drops the journal, but leaves the values alone and sends no notification.
TEST_F(SystemProxyControllerTest, LeavesSettingsChangedBySomeoneElse) {
  struct Case {
    const char* name;
    ProxyValues changed;
  };
  // Each case differs from kApplied7890 in exactly one value, so one difference has to be enough.
  // An empty {} for a field means the value is absent.
  const Case cases[] = {
      {"switched off", {.proxy_enable = 0, .proxy_server = kServer7890, .auto_config_url = {}}},
      {"enable deleted", {.proxy_enable = {}, .proxy_server = kServer7890, .auto_config_url = {}}},
      {"pointed elsewhere",
       {.proxy_enable = 1, .proxy_server = "other:8080", .auto_config_url = {}}},
      {"server deleted", {.proxy_enable = 1, .proxy_server = {}, .auto_config_url = {}}},
      {"auto-config set", {.proxy_enable = 1, .proxy_server = kServer7890, .auto_config_url = ""}},
      // No crash between keys leaves the user's server without their auto-config URL.
      {"back to their own server",
       {.proxy_enable = 1, .proxy_server = kUserValues.proxy_server, .auto_config_url = {}}},
  };
  for (const Case& test : cases) {
    for (const bool fresh_restorer : {false, true}) {
      SCOPED_TRACE(::testing::Message() << test.name << ", fresh restorer " << fresh_restorer);
      settings_.values = kUserValues;
      SystemProxyController applier = FreshController();
      ASSERT_TRUE(applier.Apply(7890).ok);
      settings_.values = test.changed;
      // The count keeps growing from case to case, so it is taken after Apply and compared with
      // itself, not with a fixed number.
      const int notifications = settings_.notifications;

      SystemProxyController recovery = FreshController();
      SystemProxyController& restorer = fresh_restorer ? recovery : applier;
      EXPECT_EQ(restorer.Restore(), ProxyResult::Success());
      EXPECT_EQ(settings_.values, test.changed);
      EXPECT_FALSE(JournalExists());
      EXPECT_EQ(settings_.notifications, notifications);
    }
  }
}

// A crash between two writes leaves the journal and a mix of the user's values and ours: Apply
// writes the enable value first and Restore puts it back last, so the mix always reads enabled.
TEST_F(SystemProxyControllerTest, AFreshControllerFinishesAChangeCutShortBetweenKeys) {
  struct Case {
    const char* name;
    ProxyValues left;
  };
  // Each state can come about in two ways. Apply writes the enable value, then the server, then
  // deletes the URL; Restore goes back through URL, server and enable value. Enabled with the
  // user's server and URL is thus an Apply stopped after its first write, or a Restore stopped
  // before its last.
  const Case cases[] = {
      {"apply after the enable value / restore before it",
       {.proxy_enable = 1,
        .proxy_server = kUserValues.proxy_server,
        .auto_config_url = kUserValues.auto_config_url}},
      {"apply after the server / restore after the auto-config URL",
       {.proxy_enable = 1,
        .proxy_server = kServer7890,
        .auto_config_url = kUserValues.auto_config_url}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    settings_.values = kUserValues;
    ASSERT_TRUE(FreshController().Apply(7890).ok);
    // Overwriting the finished result imitates the crash, as the journal on disk stays just as
    // Apply wrote it.
    settings_.values = test.left;

    EXPECT_EQ(FreshController().Restore(), ProxyResult::Success());
    EXPECT_EQ(settings_.values, kUserValues);
    EXPECT_FALSE(JournalExists());
  }
}

TEST_F(SystemProxyControllerTest, RestoresTheEnableValueLast) {
  ASSERT_TRUE(controller_.Apply(7890).ok);
  // Armed only after Apply, which writes the enable value too and would otherwise use up the
  // single failure.
  settings_.FailOnce(SettingsStep::kWriteProxyEnable);
  EXPECT_EQ(controller_.Restore(),
            Failure("proxy_restore_failed", "Unable to restore Windows proxy."));
  // The server and the URL are already the user's while the enable value still reads 1. That is a
  // mix a later restore accepts as its own unfinished work; with the enable value restored
  // earlier, a crash could leave one that looks like someone else's change.
  EXPECT_EQ(settings_.values, (ProxyValues{.proxy_enable = 1,
                                           .proxy_server = kUserValues.proxy_server,
                                           .auto_config_url = kUserValues.auto_config_url}));
}

TEST_F(SystemProxyControllerTest, SecondApplyKeepsTheFirstSnapshot) {
  ASSERT_TRUE(controller_.Apply(7890).ok);
  // A second capture would be refused now, and would record this program's own values.
  settings_.Fail(SettingsStep::kProbe);
  ASSERT_EQ(controller_.Apply(7891), ProxyResult::Success());
  EXPECT_EQ(settings_.values.proxy_server, "http=127.0.0.1:7891;https=127.0.0.1:7891");

  // In the file the port has moved on to 7891, while the saved part still holds the values from
  // before the first Apply.
  const std::optional<ProxyJournalRecord> record = DecodeProxyJournal(JournalBytes());
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->port, 7891);
  EXPECT_EQ(record->saved, (ProxySnapshot{.has_proxy_enable = true,
                                          .proxy_enable = 0,
                                          .has_proxy_server = true,
                                          .proxy_server = "corp-proxy:3128",
                                          .has_auto_config_url = true,
                                          .auto_config_url = "http://wpad.corp/proxy.pac",
                                          .plasma = std::nullopt}));

  // The probe fault is still armed here, so Restore has to manage without a probe.
  EXPECT_TRUE(FreshController().Restore().ok);
  EXPECT_EQ(settings_.values, kUserValues);
}

TEST_F(SystemProxyControllerTest, RestoreWithoutJournalSucceedsAndTouchesNothing) {
  EXPECT_EQ(controller_.Restore(), ProxyResult::Success());
  EXPECT_EQ(settings_.values, kUserValues);
  EXPECT_EQ(settings_.notifications, 0);
  // Not even the directory for the journal may appear; making it is part of Apply.
  EXPECT_FALSE(std::filesystem::exists(journal_path().parent_path()));
}

// A record is used only if it decodes in full. One that does not is reported once and moved aside,
// and the settings stay as they are.
TEST_F(SystemProxyControllerTest, SetsMalformedJournalsAside) {
  const std::string applied = "\"" + std::string(kServer7890) + "\"\r\n";
  const std::string valid = "2\r\n7890\r\n1 0\r\n1 \"corp\"\r\n0 \"\"\r\n" + applied;
  std::string at_limit = valid;
  // Padding with spaces brings the record to exactly the size limit without spoiling it, so the
  // size alone decides between this case and the next, which has one byte more.
  at_limit.resize(kMaxProxyJournalSize, ' ');
  struct Case {
    const char* name;
    std::string bytes;
    bool accepted;
    int port = 7890;  // the port the settings point at
  };
  // In version 2 the port line and the server text must agree, so 7891 beside a text for 7890 is
  // refused. Version 1 has no port line; its record passes with the text for port 7897 and is
  // refused with the one for 7890.
  const Case cases[] = {
      {"valid", valid, true},
      {"exactly 65536 bytes", at_limit, true},
      {"65537 bytes", at_limit + " ", false},
      {"last line for another port", "2\r\n7891\r\n1 0\r\n1 \"corp\"\r\n0 \"\"\r\n" + applied,
       false},
      {"version 3", "3\r\n7890\r\n1 0\r\n1 \"corp\"\r\n0 \"\"\r\n" + applied, false},
      {"port 0",
       "2\r\n0\r\n1 0\r\n1 \"corp\"\r\n0 \"\"\r\n\"http=127.0.0.1:0;https=127.0.0.1:0\"\r\n",
       false},
      {"version 1 for port 7890", "1\r\n1 0\r\n1 \"corp\"\r\n0 \"\"\r\n" + applied, false},
      {"version 1 for port 7897",
       "1\r\n1 0\r\n1 \"corp\"\r\n0 \"\"\r\n\"http=127.0.0.1:7897;https=127.0.0.1:7897\"\r\n", true,
       7897},
      {"cut short", valid.substr(0, valid.size() / 2), false},
      {"empty", "", false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    WriteJournal(test.bytes);
    // The settings point at the port of the case. Otherwise an accepted record would be dropped as
    // someone else's change, and "corp" would not come back.
    const std::string server = ProxyServerString(test.port);
    settings_.values = {.proxy_enable = 1, .proxy_server = server, .auto_config_url = {}};
    if (test.accepted) {
      EXPECT_EQ(FreshController().Restore(), ProxyResult::Success());
      EXPECT_EQ(settings_.values.proxy_server, "corp");
      EXPECT_FALSE(JournalExists());
      continue;
    }
    // The record is kept for a person to look at, out of the way of every later restore and
    // connect; the settings it would have restored cannot be known.
    EXPECT_EQ(FreshController().Restore(),
              Failure("proxy_journal_invalid", "Proxy recovery record is invalid."));
    EXPECT_FALSE(JournalExists());
    EXPECT_EQ(ReadFile(set_aside_path()), test.bytes);
    // With the bad record out of the way this Restore finds no journal, so it succeeds and leaves
    // the server as it was.
    EXPECT_EQ(FreshController().Restore(), ProxyResult::Success());
    EXPECT_EQ(settings_.values.proxy_server, server);
  }
  // A record set aside earlier must not block a later connect: Apply writes a new journal, and a
  // fresh controller restores from it.
  settings_.values = kUserValues;
  SystemProxyController controller = FreshController();
  ASSERT_TRUE(controller.Apply(7890).ok);
  EXPECT_TRUE(FreshController().Restore().ok);
  EXPECT_EQ(settings_.values, kUserValues);
}

// Apply has to check the port, probe the settings and save the journal before its first write to
// the settings. A failure in any of these leaves the values, the notification count and the disk
// as they were.
TEST_F(SystemProxyControllerTest, RefusesToStartWithoutAWayBack) {
  struct Case {
    const char* name;
    int port;
    std::optional<SettingsStep> settings_failure;
    std::optional<JournalStep> journal_failure;
    ProxyResult expected;
  };
  const Case cases[] = {
      {"port 0", 0, {}, {}, Failure("invalid_proxy_port", "Invalid local proxy port.")},
      {"port 65536", 65536, {}, {}, Failure("invalid_proxy_port", "Invalid local proxy port.")},
      {"negative port", -1, {}, {}, Failure("invalid_proxy_port", "Invalid local proxy port.")},
      {"no access",
       7890,
       SettingsStep::kProbe,
       {},
       Failure("proxy_access_denied", "Unable to read and update user proxy settings.")},
      {"no journal location",
       7890,
       {},
       JournalStep::kLocation,
       Failure("proxy_journal_failed", "Proxy recovery storage is unavailable.")},
      {"no journal directory",
       7890,
       {},
       JournalStep::kMakeDirectory,
       Failure("proxy_journal_failed", "Unable to create recovery directory.")},
      {"journal not written",
       7890,
       {},
       JournalStep::kReplace,
       Failure("proxy_journal_failed", "Unable to persist proxy recovery record.")},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // Each case gets its own settings, journal wrapper and controller, because a fault set with
    // Fail lasts until it is healed. The wrapper still leads to the fixture's files_, so
    // JournalExists() looks in the right place.
    FakeUserProxySettings settings;
    settings.values = kUserValues;
    FaultyJournalStorage journal(files_);
    if (test.settings_failure) settings.Fail(*test.settings_failure);
    if (test.journal_failure) journal.Fail(*test.journal_failure);
    SystemProxyController controller(settings, journal);
    EXPECT_EQ(controller.Apply(test.port), test.expected);
    EXPECT_EQ(settings.values, kUserValues);
    EXPECT_EQ(settings.notifications, 0);
    EXPECT_FALSE(JournalExists());
  }
}

TEST_F(SystemProxyControllerTest, KeepsWhatItAppliedWhenALaterJournalCannotBeSaved) {
  ASSERT_TRUE(controller_.Apply(7890).ok);
  journal_.Fail(JournalStep::kReplace);
  // The journal is replaced before the settings are touched, so a failed save for 7891 leaves the
  // settings and the stored record both at 7890.
  EXPECT_EQ(controller_.Apply(7891),
            Failure("proxy_journal_failed", "Unable to persist proxy recovery record."));
  EXPECT_EQ(settings_.values, kApplied7890);

  // The settings still hold this program's 7890, so they are not the user's own change.
  journal_.Heal(JournalStep::kReplace);
  EXPECT_EQ(controller_.Restore(), ProxyResult::Success());
  EXPECT_EQ(settings_.values, kUserValues);
  EXPECT_FALSE(JournalExists());
}

// What counts is the state of the settings, not the result of the call: both failing restores
// below return an error, but only the one that could not write the values still holds the user's
// settings.
TEST_F(SystemProxyControllerTest, HoldsNothingOnceTheUsersSettingsAreBack) {
  ASSERT_TRUE(controller_.Apply(7890).ok);
  EXPECT_TRUE(controller_.HoldsUserSettings());
  journal_.Fail(JournalStep::kRemove);
  EXPECT_EQ(controller_.Restore(),
            Failure("proxy_journal_failed", "Unable to clear proxy recovery record."));
  EXPECT_FALSE(controller_.HoldsUserSettings()) << "the settings are the user's again";

  // A user's change after that is what the next Apply keeps and gives back.
  settings_.values.proxy_server = "new-proxy:8080";
  journal_.Heal(JournalStep::kRemove);
  // The old journal was never removed, yet Apply must capture the settings anew. Reusing the first
  // snapshot would bring back corp-proxy:3128 and lose the user's change.
  ASSERT_TRUE(controller_.Apply(7891).ok);
  ASSERT_TRUE(controller_.Restore().ok);
  EXPECT_EQ(settings_.values.proxy_server, "new-proxy:8080");

  ASSERT_TRUE(controller_.Apply(7890).ok);
  settings_.Fail(SettingsStep::kWriteProxyServer);
  EXPECT_EQ(controller_.Restore().code, "proxy_restore_failed");
  EXPECT_TRUE(controller_.HoldsUserSettings()) << "the settings are still this program's";
}

TEST_F(SystemProxyControllerTest, RefusesAJournalTooLargeToReadBack) {
  // The URL alone fills the size limit, so the record with its other lines must exceed it. Such a
  // file would be refused when read back, which is why Apply has to fail before changing the
  // settings.
  settings_.values.auto_config_url = std::string(kMaxProxyJournalSize, 'x');
  EXPECT_EQ(controller_.Apply(7890),
            Failure("proxy_journal_failed", "Unable to persist proxy recovery record."));
  EXPECT_FALSE(JournalExists());
  EXPECT_EQ(settings_.values.proxy_server, kUserValues.proxy_server);
}

// Whichever of its three writes fails, Apply undoes the earlier ones and clears the journal. The
// code is proxy_apply_failed because the rollback worked; in the next test the rollback fails too,
// and the code becomes proxy_restore_failed.
TEST_F(SystemProxyControllerTest, RollsBackAnApplyThatFailsPartway) {
  for (const SettingsStep step : {SettingsStep::kWriteProxyEnable, SettingsStep::kWriteProxyServer,
                                  SettingsStep::kDeleteAutoConfigUrl}) {
    SCOPED_TRACE(static_cast<int>(step));
    FakeUserProxySettings settings;
    settings.values = kUserValues;
    settings.FailOnce(step);  // the rollback repeats some of these steps
    SystemProxyController controller(settings, journal_);
    EXPECT_EQ(controller.Apply(7890),
              Failure("proxy_apply_failed", "Unable to apply Windows proxy."));
    EXPECT_EQ(settings.values, kUserValues);
    EXPECT_FALSE(JournalExists());
  }
}

TEST_F(SystemProxyControllerTest, FinishesAFailedRollbackOnTheNextRestore) {
  // With nothing set beforehand, Apply writes enable 1, fails on the server, and then fails to
  // delete the enable value again. That leaves a lone 1 in the settings and keeps the journal for
  // a retry.
  settings_.values = {};
  // This fault is never healed: giving back an absent server takes a deletion, not a write, so the
  // later Restore does not run into it.
  settings_.Fail(SettingsStep::kWriteProxyServer);
  settings_.Fail(SettingsStep::kDeleteProxyEnable);
  EXPECT_EQ(controller_.Apply(7890),
            Failure("proxy_restore_failed", "Unable to restore Windows proxy."));
  EXPECT_EQ(settings_.values.proxy_enable, 1u);
  EXPECT_TRUE(JournalExists());

  // Half applied is not "changed by someone else": the user's absent values come back.
  settings_.Heal(SettingsStep::kDeleteProxyEnable);
  EXPECT_EQ(controller_.Restore(), ProxyResult::Success());
  EXPECT_EQ(settings_.values, ProxyValues{});
  EXPECT_FALSE(JournalExists());
}

TEST_F(SystemProxyControllerTest, RetriesARestoreThatFailedPartway) {
  ASSERT_TRUE(controller_.Apply(7890).ok);
  settings_.Fail(SettingsStep::kWriteAutoConfigUrl);
  EXPECT_EQ(controller_.Restore(),
            Failure("proxy_restore_failed", "Unable to restore Windows proxy."));
  // The journal has to outlive a failed restore, as it is all a fresh controller would have if
  // this process ended now.
  EXPECT_TRUE(JournalExists());

  settings_.Heal(SettingsStep::kWriteAutoConfigUrl);
  EXPECT_EQ(controller_.Restore(), ProxyResult::Success());
  EXPECT_EQ(settings_.values, kUserValues);
  EXPECT_FALSE(JournalExists());
}

TEST_F(SystemProxyControllerTest, RetriesOnlyTheDeletionWhenTheJournalCouldNotBeCleared) {
  ASSERT_TRUE(controller_.Apply(7890).ok);
  journal_.Fail(JournalStep::kRemove);
  EXPECT_EQ(controller_.Restore(),
            Failure("proxy_journal_failed", "Unable to clear proxy recovery record."));
  EXPECT_EQ(settings_.values, kUserValues);
  EXPECT_EQ(settings_.notifications, 2);  // programs learn of the restored values at once
  EXPECT_TRUE(JournalExists());

  // The user changes the settings before the retry; the retry must not undo that.
  settings_.values.proxy_enable = 1;
  // The remove fault is still armed, so this retry fails as well; it may try the deletion again
  // but must not write the saved values a second time.
  EXPECT_EQ(controller_.Restore(),
            Failure("proxy_journal_failed", "Unable to clear proxy recovery record."));
  journal_.Heal(JournalStep::kRemove);
  EXPECT_EQ(controller_.Restore(), ProxyResult::Success());
  EXPECT_EQ(settings_.values.proxy_enable, 1u);
  EXPECT_FALSE(JournalExists());
  // Apply and the first Restore account for both notifications. The later calls change no settings
  // and so announce nothing.
  EXPECT_EQ(settings_.notifications, 2);
}

TEST_F(SystemProxyControllerTest, ReportsAJournalThatCannotBeRead) {
  ASSERT_TRUE(controller_.Apply(7890).ok);
  journal_.Fail(JournalStep::kRead);
  // A journal that cannot be read is not the same as no journal: success here would hide that the
  // user's settings are still replaced.
  EXPECT_EQ(FreshController().Restore(),
            Failure("proxy_journal_failed", "Unable to read proxy recovery record."));
  // The read fault stays armed, yet the location error is the one reported, since the location is
  // needed before anything can be read.
  journal_.Fail(JournalStep::kLocation);
  EXPECT_EQ(FreshController().Restore(),
            Failure("proxy_journal_failed", "Recovery storage is unavailable."));
  EXPECT_EQ(settings_.values, kApplied7890);
  EXPECT_TRUE(JournalExists());
}

}  // namespace
}  // namespace yunfan
