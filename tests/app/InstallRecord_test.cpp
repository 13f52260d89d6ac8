/*
 * Checks how AppDatas keeps a game's install path, version and MD5 in a registry that is stored as
 * files under the user's configuration folder. The game ID selects the key, so it is set before
 * each read or write, and a second store with the same ID sees what the first one wrote. Values
 * that the store would not write itself are planted through platform::RegistryKey and then read
 * back through the store. Each test creates its IsolatedEnv first, so that the key files land in a
 * folder of its own.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "app/AppDatas.h"
#include "platform/Registry.h"
#include "support/TestEnv.h"

namespace {

// Each part of the key name becomes a folder and the last one a file: SOFTWARE\QuorvelGames\g1 is
// SOFTWARE/QuorvelGames/g1.key below the HKEY_CURRENT_USER folder.
QString KeyFile(const IsolatedEnv& env, const QString& gameId)
{
    return env.Path("config/launcher-registry/HKEY_CURRENT_USER/SOFTWARE/QuorvelGames/" + gameId + ".key");
}

// Builds a string value and then overwrites only its type, so the bytes stay UTF-16 text whatever
// the type says. Without termination the last two bytes go, which are the one code unit of the
// closing zero.
platform::RegValue Utf16Value(platform::RegType type, const std::u16string& text, bool terminate = true)
{
    platform::RegValue v = platform::MakeStringValue(text);
    v.type = type;
    if (!terminate)
        v.data.resize(v.data.size() - 2);
    return v;
}

} // namespace

// Reading is enough to create the key. A field without a stored value reads as the text "0", not
// as an empty string.
TEST(InstallRecord, MissingKeyIsCreatedAndFieldsStayZero)
{
    IsolatedEnv env;
    AppDatas store;
    store.SetGameID("g1");
    store.ReadInstallInfo();
    EXPECT_EQ(store.GetInstallPath(), "0");
    EXPECT_EQ(store.GetVersion(), "0");
    EXPECT_EQ(store.GetMD5(), "0");
    const QString file = KeyFile(env, "g1");
    EXPECT_TRUE(QFile::exists(file));
    // Masks out the read and write bits of group and others and expects none left, so only the
    // owner can read the record.
    EXPECT_EQ(QFile::permissions(file) & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                         QFileDevice::WriteGroup | QFileDevice::WriteOther),
              QFileDevice::Permissions());
}

TEST(InstallRecord, RoundTripThroughTheStore)
{
    IsolatedEnv env;
    AppDatas writer;
    writer.SetGameID("g1");
    // Non-ASCII characters and more than 300 characters in one path, to show that neither is lost
    // or cut on the way through the file.
    writer.SetInstallPath(QString::fromUtf8("/home/玩家/Games/") + QString(300, 'd') + "/bin/game");
    writer.SetVersion("1.2.3");
    writer.SetMD5("d41d8cd98f00b204e9800998ecf8427e");
    writer.WriteInstallInfo();

    AppDatas reader;
    reader.SetGameID("g1");
    reader.ReadInstallInfo();
    EXPECT_EQ(reader.GetInstallPath(), writer.GetInstallPath());
    EXPECT_EQ(reader.GetVersion(), "1.2.3");
    EXPECT_EQ(reader.GetMD5(), writer.GetMD5());

    AppDatas otherGame;
    otherGame.SetGameID("g2");
    otherGame.ReadInstallInfo();
    EXPECT_EQ(otherGame.GetVersion(), "0");
}

// The serial is a further value in the same key. 0 stands for both "never written" and "not a
// number", so a caller cannot tell these apart.
TEST(InstallRecord, ListSerialBesideTheRecord)
{
    IsolatedEnv env;
    AppDatas store;
    store.SetGameID("g1");
    EXPECT_EQ(store.ReadListSerial(), 0u);
    store.SetInstallPath("/g/bin/game");
    store.WriteInstallInfo();
    // The largest unsigned 64-bit number, 2^64 - 1; a signed or 32-bit step on the way would
    // change it.
    store.WriteListSerial(18446744073709551615ull);
    EXPECT_EQ(store.ReadListSerial(), 18446744073709551615ull);
    store.ReadInstallInfo();
    EXPECT_EQ(store.GetInstallPath(), "/g/bin/game") << "the record itself is untouched";

    auto key = platform::RegistryKey::Create(u"SOFTWARE\\QuorvelGames\\g1");
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->Set(u"ListSerial", Utf16Value(platform::RegType::String, u"not a number")));
    EXPECT_EQ(store.ReadListSerial(), 0u);
}

TEST(InstallRecord, ValuesThatBreakTheReadingRulesKeepZero)
{
    IsolatedEnv env;
    using platform::RegType;
    // Paths on POSIX are often longer than 254 characters: there the limit is the path
    // limit, 4095 characters, so an install path read back whole.
    const std::u16string longest(4095, u'v');
    // Lengths are counted without the closing zero. A text of 4096 characters is refused whole
    // rather than cut to 4095. The number row holds "1" and its zero, four bytes like a real
    // Dword, so only the type can rule it out. Three bytes are one and a half code units, hence
    // the odd length.
    struct Case {
        const char* what;
        platform::RegValue value;
        QString expected;
    } cases[] = {
        {"string", Utf16Value(RegType::String, u"1.0"), "1.0"},
        {"expandable string, taken unexpanded", Utf16Value(RegType::ExpandString, u"%HOME%/x"), "%HOME%/x"},
        {"stops at the first zero", Utf16Value(RegType::String, std::u16string(u"ab\0cd", 5)), "ab"},
        {"255 characters", Utf16Value(RegType::String, longest.substr(0, 255)), QString(255, 'v')},
        {"4095 characters", Utf16Value(RegType::String, longest), QString::fromStdU16String(longest)},
        {"4096 characters", Utf16Value(RegType::String, longest + u'v'), "0"},
        {"binary", Utf16Value(RegType::Binary, u"1.0"), "0"},
        {"number", Utf16Value(RegType::Dword, u"1"), "0"},
        {"no terminating zero", Utf16Value(RegType::String, u"1.0", false), "0"},
        {"odd length", platform::RegValue{RegType::String, {'1', 0, 0}}, "0"},
        {"empty data", platform::RegValue{RegType::String, {}}, "0"},
    };
    // The rows overwrite Version in the same key, and a new store reads each one, so "0" cannot be
    // left over from an earlier row.
    for (auto& c : cases) {
        auto key = platform::RegistryKey::Create(u"SOFTWARE\\QuorvelGames\\g1");
        ASSERT_TRUE(key);
        ASSERT_TRUE(key->Set(u"Version", c.value));
        AppDatas store;
        store.SetGameID("g1");
        store.ReadInstallInfo();
        EXPECT_EQ(store.GetVersion(), c.expected) << c.what;
    }
}

TEST(InstallRecord, KeyNamesCannotLeaveTheStore)
{
    IsolatedEnv env;
    AppDatas store;
    store.SetGameID("../../../escape");
    store.SetVersion("1");
    store.WriteInstallInfo();
    EXPECT_FALSE(QFile::exists(env.Path("escape.key")));
    EXPECT_FALSE(QFile::exists(env.Path("config/escape.key")));
    // The ID is not refused: writing and reading must turn it into the same key name, or the
    // version would come back as "0".
    AppDatas reader;
    reader.SetGameID(store.GetGameID());
    reader.ReadInstallInfo();
    EXPECT_EQ(reader.GetVersion(), "1");
}

// A writer killed at any moment leaves either the old or the new key, never a torn one.
TEST(InstallRecord, InterruptedWritesNeverLeaveAHalfWrittenKey)
{
    IsolatedEnv env;
    auto key = platform::RegistryKey::Create(u"SOFTWARE\\QuorvelGames\\g1");
    ASSERT_TRUE(key);
    const std::u16string big(200, u'x');
    // A complete value is in place before the first round, so a child killed before its first
    // write still leaves 200 characters to find.
    ASSERT_TRUE(key->Set(u"InstallPath", platform::MakeStringValue(big)));
    // The wait before the kill grows from 2 ms to 15.3 ms over the rounds, so that it strikes at
    // different points of the writing. The child is reaped before the key is read, so nothing is
    // writing by then.
    for (int round = 0; round < 20; ++round) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto k = platform::RegistryKey::Create(u"SOFTWARE\\QuorvelGames\\g1");
            // The child never leaves this loop and so never returns into the test framework; only
            // SIGKILL ends it.
            for (int i = 0;; ++i) {
                // Both texts have 200 characters and one repeated letter, so another length or a
                // mix of x and y would reveal a torn write. Version varies from 1 to 7 characters,
                // which keeps changing the size of the key's content.
                k->Set(u"InstallPath", platform::MakeStringValue(std::u16string(200, i % 2 ? u'y' : u'x')));
                k->Set(u"Version", platform::MakeStringValue(std::u16string(1 + i % 7, u'7')));
            }
        }
        ::usleep(2000 + round * 700);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);

        AppDatas store;
        store.SetGameID("g1");
        store.ReadInstallInfo();
        // A key that could not be read would give "0", one character long, and stop the test here.
        ASSERT_EQ(store.GetInstallPath().size(), 200) << "round " << round;
        EXPECT_TRUE(store.GetInstallPath() == QString(200, 'x') || store.GetInstallPath() == QString(200, 'y'));
    }
    // No temporary files are left to be mistaken for keys.
    const QStringList keys = QDir(env.Path("config/launcher-registry/HKEY_CURRENT_USER/SOFTWARE/QuorvelGames"))
                                 .entryList({"*.key"}, QDir::Files);
    EXPECT_EQ(keys, QStringList{"g1.key"});
}
