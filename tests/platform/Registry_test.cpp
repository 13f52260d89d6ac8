// The registry store: what is written comes back with its type and exact bytes, however
// far it strays from a proper string (the reading rules above the store judge that), and
// keys are made with their parents.
#include <gtest/gtest.h>

#include "platform/Registry.h"
#include "support/PlatformTest.h"
#include "support/TestSystem.h"

using platform::RegistryKey;
using platform::RegType;
using platform::RegValue;

namespace {

// Each test works below a base key of its own. SetUp only composes the path; the keys come into
// being when a test calls RegistryKey::Create below it.
class Registry : public PlatformTest {
protected:
    void SetUp() override
    {
        PlatformTest::SetUp();
        m_base = u"SOFTWARE\\LauncherPlatformTests\\" + UniqueName(u"k");
    }
    void TearDown() override
    {
        // Runs after a failed ASSERT too, since gtest still calls TearDown then, so the tree goes
        // away whatever the test left in it.
        testsys::DeleteRegistryTree(m_base);
        PlatformTest::TearDown();
    }
    std::u16string m_base;
};

// Pairs a type with raw bytes without going through MakeStringValue, which lets a case hold a
// string with no terminator or half a character.
RegValue Value(RegType type, std::vector<unsigned char> bytes) { return RegValue{type, std::move(bytes)}; }

// Writes each UTF-16 unit low byte first, so u"abc" gives 61 00 62 00 63 00. A terminator adds two
// more zero bytes, making eight.
std::vector<unsigned char> Utf16Bytes(const std::u16string& text, bool terminated)
{
    std::vector<unsigned char> out;
    for (char16_t c : text) {
        out.push_back(static_cast<unsigned char>(c & 0xFF));
        out.push_back(static_cast<unsigned char>(c >> 8));
    }
    if (terminated)
        out.insert(out.end(), {0, 0});
    return out;
}

} // namespace

TEST_F(Registry, ValuesComeBackWithTheirTypeAndExactBytes)
{
    // The "zero inside" text is built with an explicit length of 5, because constructing it from
    // the bare literal would stop at the embedded zero and leave "ab". The "odd length" value has
    // three bytes, one whole unit and half of another.
    struct Case {
        const char16_t* name;
        RegValue value;
    } cases[] = {
        {u"InstallPath", platform::MakeStringValue(u"C:\\Games\\游戏 1\\game.exe")},
        {u"", platform::MakeStringValue(u"the key's default value")},
        {u"Empty", platform::MakeStringValue(u"")},
        {u"254 characters", platform::MakeStringValue(std::u16string(254, u'v'))},
        {u"255 characters", platform::MakeStringValue(std::u16string(255, u'v'))},
        {u"past the longest read back",
         platform::MakeStringValue(std::u16string(platform::MaxStringValueChars() + 1, u'v'))},
        {u"no terminating zero", Value(RegType::String, Utf16Bytes(u"abc", false))},
        {u"odd length", Value(RegType::String, {'a', 0, 'b'})},
        {u"zero inside", Value(RegType::String, Utf16Bytes(std::u16string(u"ab\0cd", 5), true))},
        {u"expandable", Value(RegType::ExpandString, Utf16Bytes(u"%TEMP%\\x", true))},
        {u"number", Value(RegType::Dword, {1, 2, 3, 4})},
        {u"bytes", Value(RegType::Binary, {0, 0xFF, 0x10})},
        {u"no bytes", Value(RegType::Binary, {})},
    };
    auto key = RegistryKey::Create(m_base + u"\\Values");
    ASSERT_TRUE(key);
    // All values are written before one is read, so a name that overwrote another's value would
    // show up in the second loop.
    for (const auto& c : cases)
        EXPECT_TRUE(key->Set(c.name, c.value)) << Utf8(c.name);

    auto again = RegistryKey::Create(m_base + u"\\Values"); // read through a key opened afresh
    ASSERT_TRUE(again);
    for (const auto& c : cases) {
        // Declared inside the loop so that a result left from the previous case cannot pass for
        // this one.
        RegValue got;
        ASSERT_TRUE(again->Query(c.name, got)) << Utf8(c.name);
        EXPECT_EQ(got.type, c.value.type) << Utf8(c.name);
        EXPECT_EQ(got.data, c.value.data) << Utf8(c.name);
    }
}

TEST_F(Registry, MissingValuesAndReplacedOnes)
{
    auto key = RegistryKey::Create(m_base + u"\\Game");
    ASSERT_TRUE(key);
    RegValue got;
    EXPECT_FALSE(key->Query(u"Version", got));

    ASSERT_TRUE(key->Set(u"Version", platform::MakeStringValue(u"1.0")));
    // Set on an existing name replaces type and data together: the string becomes a four-byte
    // number, 7 with its low byte first.
    ASSERT_TRUE(key->Set(u"Version", Value(RegType::Dword, {7, 0, 0, 0})));
    ASSERT_TRUE(key->Query(u"Version", got));
    EXPECT_EQ(got.type, RegType::Dword);
    // The parentheses keep the commas inside the braces from being taken as separators of macro
    // arguments.
    EXPECT_EQ(got.data, (std::vector<unsigned char>{7, 0, 0, 0}));
}

// Keys are created with every missing parent; empty components of a path do not count, so
// the paths below name one key.
TEST_F(Registry, KeysAreMadeWithTheirParentsAndEmptyComponentsDoNotCount)
{
    auto deep = RegistryKey::Create(m_base + u"\\a\\b\\c");
    ASSERT_TRUE(deep);
    // The value serves as a marker. Create also succeeds for a key that did not exist before, so
    // only finding "deep" again proves that another spelling led to this key.
    ASSERT_TRUE(deep->Set(u"v", platform::MakeStringValue(u"deep")));
    // The spellings have a trailing, a doubled and a leading separator, in that order.
    for (const std::u16string& path :
         {m_base + u"\\a\\b\\c\\", m_base + u"\\a\\\\b\\c", u"\\" + m_base + u"\\a\\b\\c"}) {
        auto same = RegistryKey::Create(path);
        ASSERT_TRUE(same) << Utf8(path);
        RegValue got;
        ASSERT_TRUE(same->Query(u"v", got)) << Utf8(path);
        EXPECT_EQ(got.data, platform::MakeStringValue(u"deep").data) << Utf8(path);
    }
    // A path without a single non-empty component, whether empty or made of separators alone,
    // names no key, and Create fails.
    EXPECT_FALSE(RegistryKey::Create(u""));
    EXPECT_FALSE(RegistryKey::Create(u"\\\\"));
}
