#include <unistd.h>

#include <gtest/gtest.h>
#include <QFile>

#include "app/AppDatas.h"
#include "support/TestEnv.h"

namespace {

// A store with an empty map, so each case sees only what it merged.
AppDatas EmptyStore(bool debug)
{
    AppDatas store{QString()};
    store.SetDebug(debug);
    return store;
}

} // namespace

TEST(AppDatasParams, ConstructionRecordsTheLauncherPath)
{
    AppDatas store;
    ASSERT_TRUE(store.HasParam("LauncherFilePath"));
    EXPECT_TRUE(store.GetParam("LauncherFilePath").endsWith("/app_tests"));
    EXPECT_TRUE(store.GetDataDir().endsWith("/data/XOLT"));
    EXPECT_EQ(store.GetGameXmlPath(), store.GetDataDir() + "/game.xml");
}

TEST(AppDatasParams, MergeTakesExactlyOneKeyValuePairPerPiece)
{
    for (bool debug : {false, true}) {
        AppDatas store = EmptyStore(debug);
        store.MergeParams("a=1;;b=2;c;d=x=y;=e;f=");
        const ParamMap expected{{"", "e"}, {"a", "1"}, {"b", "2"}, {"f", ""}};
        EXPECT_EQ(store.GetParams(), expected) << "debug " << debug;
    }
}

TEST(AppDatasParams, RepeatedKeyLastWinsOutsideDebugFirstWinsInDebug)
{
    AppDatas normal = EmptyStore(false);
    normal.MergeParams("k=1;k=2");
    EXPECT_EQ(normal.GetParam("k"), "2");

    AppDatas debug = EmptyStore(true);
    debug.MergeParams("k=1;k=2");
    EXPECT_EQ(debug.GetParam("k"), "1");
    debug.MergeParams("k=3"); // a later source does not override in debug mode
    EXPECT_EQ(debug.GetParam("k"), "1");
}

TEST(AppDatasParams, PaddedBase64SignIsDropped)
{
    AppDatas store = EmptyStore(false);
    store.MergeParams("Account=abc;Sign=QUJD==");
    EXPECT_TRUE(store.HasParam("Account"));
    EXPECT_FALSE(store.HasParam("Sign"));
}

TEST(AppDatasParams, FormatIsOrdinalByUtf16CodeUnits)
{
    AppDatas store = EmptyStore(false);
    EXPECT_EQ(store.FormatParams(), "");

    store.SetParam("LauncherFilePath", "/L/launcher");
    store.SetParam("Account", "abc");
    EXPECT_EQ(store.FormatParams(), "Account=abc;LauncherFilePath=/L/launcher;");

    AppDatas mixed = EmptyStore(false);
    // Capitals before small letters; U+00E9 after 'z'; a surrogate pair (U+1F600) after
    // U+FF21 because code units, not code points, are compared.
    for (const char* key : {"z", "a", "Sign", "\xc3\xa9", "\xf0\x9f\x98\x80", "\xef\xbc\xa1", "B"})
        mixed.SetParam(QString::fromUtf8(key), "1");
    EXPECT_EQ(mixed.FormatParams(), QString::fromUtf8("B=1;Sign=1;a=1;z=1;\xc3\xa9=1;\xf0\x9f\x98\x80=1;\xef\xbc\xa1=1;"));
}

TEST(AppDatasParams, LoadFullPackOnlyForExactTrue)
{
    struct Case {
        const char* value; // null: absent
        bool expected;
    } cases[] = {{"true", true}, {"True", false}, {"1", false}, {"true ", false}, {nullptr, false}};
    for (const auto& c : cases) {
        AppDatas store = EmptyStore(false);
        if (c.value)
            store.SetParam("LoadFullPack", c.value);
        EXPECT_EQ(store.IsLoadFullPack(), c.expected) << (c.value ? c.value : "(absent)");
    }
}

// The list is kept in the user's private folder (here $XDG_RUNTIME_DIR), under the last
// segment of its address; without a private folder there is no place for it.
TEST(AppDatasParams, UpdateListTempPathTakesTheLastAddressSegment)
{
    IsolatedEnv env;
    const QString temp = env.Path("runtime");
    struct Case {
        const char* url;
        QString expected;
    } cases[] = {
        {"http://op.example/game/list.xml", temp + "/list.xml"},
        {"http://op.example/game/", temp + "/"},
        {"http://op.example/list.xml?v=2", temp + "/list.xml?v=2"},
        {"list.xml", temp + "/list.xml"},
    };
    for (const auto& c : cases) {
        AppDatas store;
        store.SetGameUpdateUrl(c.url);
        EXPECT_EQ(store.GetUpdateListTempPath(), c.expected) << c.url;
    }

    // Neither a runtime folder of ours nor a usable folder in the temporary folder.
    env.UnsetEnv("XDG_RUNTIME_DIR");
    ASSERT_TRUE(QFile::link(env.Path("home"), env.Path("tmp/launcher-%1").arg(::geteuid())));
    AppDatas store;
    store.SetGameUpdateUrl("http://op.example/game/list.xml");
    EXPECT_EQ(store.GetUpdateListTempPath(), QString());
}
