/*
 * Checks how the text sent with the login page's click event becomes login parameters and then
 * entries in the AppDatas store. The first test looks at the parsed record alone, while the others
 * send the text through OnWebEvent into a fresh store and watch the start callback or the stored
 * values.
 */
#include <gtest/gtest.h>

#include "app/AppDatas.h"
#include "login/LoginEvent.h"
#include "login/LoginParameters.h"

TEST(LoginParameters, RecordFromThePagesText)
{
    // The text is not read as real JSON: quotes and braces are dropped before it is split at
    // commas and colons. {"Ext":{"a":"b"}} thus becomes Ext:a:b and keeps only a, just as 12:30
    // keeps only 12. The %2%1 row makes sure that values are not taken for placeholders when the
    // record is built.
    struct Case {
        const char* text;
        const char* record;
    } cases[] = {
        {R"({"Platform":"web","Account":"player01","LoadFullPack":"true"})",
         "Platform=web;Account=player01;LoadFullPack=true;LoginTime=;Sign=;Ext="},
        {"", "Platform=;Account=;LoadFullPack=;LoginTime=;Sign=;Ext="},
        {R"({"Account": "p1"})", "Platform=;Account= p1;LoadFullPack=;LoginTime=;Sign=;Ext="},
        {R"({"platform":"a","PLATFORM":"b"," Platform":"c"})", "Platform=;Account=;LoadFullPack=;LoginTime=;Sign=;Ext="},
        {R"({"LoginTime":"12:30"})", "Platform=;Account=;LoadFullPack=;LoginTime=12;Sign=;Ext="},
        {R"({"Ext":{"a":"b"}})", "Platform=;Account=;LoadFullPack=;LoginTime=;Sign=;Ext=a"},
        {R"({"Account":"first","Account":"second"})", "Platform=;Account=second;LoadFullPack=;LoginTime=;Sign=;Ext="},
        {R"({"Sign":"x\"y{z}"})", "Platform=;Account=;LoadFullPack=;LoginTime=;Sign=x\\yz;Ext="},
        {"Sign:s,junk,,Other:o,Ext:e", "Platform=;Account=;LoadFullPack=;LoginTime=;Sign=s;Ext=e"},
        {R"({"Account":"%2%1"})", "Platform=;Account=%2%1;LoadFullPack=;LoginTime=;Sign=;Ext="},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatLoginRecord(ParseLoginParameters(QString::fromUtf8(c.text))), QString::fromUtf8(c.record))
            << c.text;
}

// What the game finally receives of a value goes through the store's key=value;... merge.
TEST(LoginParameters, MergedIntoTheStoreAsTheMergeSplitsIt)
{
    // A value's own '=' spoils its pair, so Account=a=b is left out, while a ';' starts a new pair
    // and Account=a;Extra=x stores two keys.
    struct Case {
        const char* text;
        const char* key;
        const char* value; // nullptr: the key is not in the map
    } cases[] = {
        {R"({"Account":"a=b"})", "Account", nullptr},
        {R"({"Account":"a;Extra=x"})", "Account", "a"},
        {R"({"Account":"a;Extra=x"})", "Extra", "x"},
        {R"({"Platform":"web"})", "Sign", ""},
    };
    for (const auto& c : cases) {
        AppDatas store;
        int started = 0;
        ASSERT_TRUE(OnWebEvent(QStringLiteral("ClickLoginBtn"), QString::fromUtf8(c.text), store, [&] { ++started; }));
        EXPECT_EQ(started, 1);
        const QString key = QString::fromUtf8(c.key);
        // HasParam tells a key stored with an empty value from one that was never stored.
        if (c.value) {
            EXPECT_TRUE(store.HasParam(key)) << c.text;
            EXPECT_EQ(store.GetParam(key), QString::fromUtf8(c.value)) << c.text;
        } else {
            EXPECT_FALSE(store.HasParam(key)) << c.text;
        }
    }
}

TEST(LoginParameters, OnlyExactlyTrueLoadsTheFullPacks)
{
    // Naming std::pair once fixes the element type for the braced entries after it.
    for (const auto& [value, full] : {std::pair{"true", true}, {"True", false}, {"TRUE", false}, {"", false}}) {
        AppDatas store;
        OnWebEvent(QStringLiteral("ClickLoginBtn"), QStringLiteral("{\"LoadFullPack\":\"%1\"}").arg(QString::fromUtf8(value)),
                   store, nullptr);
        EXPECT_EQ(store.IsLoadFullPack(), full) << value;
    }
}

TEST(LoginParameters, OtherEventNamesDoNothing)
{
    for (const char* name : {"clickloginbtn", "ClickLoginBtn ", " ClickLoginBtn", "CLICKLOGINBTN", "", "Other"}) {
        AppDatas store;
        // A copy taken beforehand reveals a merge even if the call returned false.
        const ParamMap before = store.GetParams();
        int started = 0;
        EXPECT_FALSE(OnWebEvent(QString::fromUtf8(name), QStringLiteral("{\"Account\":\"a\"}"), store, [&] { ++started; }));
        EXPECT_EQ(started, 0) << name;
        EXPECT_EQ(store.GetParams(), before) << name;
    }
}
