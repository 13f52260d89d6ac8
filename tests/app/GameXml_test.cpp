#include <gtest/gtest.h>

#include "app/AppDatas.h"
#include "support/TestEnv.h"

namespace {

AppDatas StoreFor(const QString& gameXmlPath)
{
    AppDatas store;
    store.m_params.clear();
    store.m_strGameXmlPath = gameXmlPath;
    return store;
}

const char kValid[] = R"(<?xml version="1.0" encoding="utf-8"?>
<root>
  <game mode="%1">
    <Name> 星辰 Online </Name>
    <ID>xolt01</ID>
    <ExeFile>bin/game</ExeFile>
    <GameUpdateUrl>http://127.0.0.1/list.xml</GameUpdateUrl>
    <AdditionalParams>Server=3;Account=dev</AdditionalParams>
  </game>
  <game><Name>second</Name><ID>2</ID><ExeFile>x</ExeFile><GameUpdateUrl>u</GameUpdateUrl></game>
</root>
)";

} // namespace

TEST(GameXml, ReadsTheFirstGameKeepingBlanks)
{
    IsolatedEnv env;
    AppDatas store = StoreFor(env.WriteFile("game.xml", QString::fromUtf8(kValid).arg("release").toUtf8()));
    store.ReadGameXml();
    EXPECT_EQ(store.m_strGameName, QString::fromUtf8(" 星辰 Online "));
    EXPECT_EQ(store.m_strGameID, "xolt01");
    EXPECT_EQ(store.m_strExeFile, "bin/game");
    EXPECT_EQ(store.m_strGameUpdateUrl, "http://127.0.0.1/list.xml");
    EXPECT_FALSE(store.m_bDebug);
    EXPECT_TRUE(store.m_strAdditionalParams.isEmpty());
    EXPECT_TRUE(store.m_params.empty());
}

TEST(GameXml, AdditionalParamsOnlyInExactDebugMode)
{
    IsolatedEnv env;
    struct Case {
        const char* mode;
        bool debug;
    } cases[] = {{"debug", true}, {"Debug", false}, {"DEBUG", false}, {"debug ", false}};
    for (const auto& c : cases) {
        AppDatas store = StoreFor(env.WriteFile("game.xml", QString::fromUtf8(kValid).arg(c.mode).toUtf8()));
        store.ReadGameXml();
        EXPECT_EQ(store.m_bDebug, c.debug) << c.mode;
        EXPECT_EQ(store.HasParam("Server"), c.debug) << c.mode;
        if (c.debug) {
            EXPECT_EQ(store.m_strAdditionalParams, "Server=3;Account=dev");
            EXPECT_EQ(store.GetParam("Account"), "dev");
        }
    }
}

TEST(GameXml, MissingFileLeavesFieldsEmptyWithoutABox)
{
    IsolatedEnv env;
    ScriptedMessageBoxes boxes;
    AppDatas store = StoreFor(env.Path("absent/game.xml"));
    store.ReadGameXml();
    EXPECT_TRUE(store.m_strGameName.isEmpty());
    EXPECT_TRUE(store.m_strGameUpdateUrl.isEmpty());
    EXPECT_FALSE(store.m_bDebug);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST(GameXml, UpdatePublicKeyOptional)
{
    IsolatedEnv env;
    const QByteArray raw(32, '\x11');
    const struct {
        const char* element; // inside <game>
        int keyBytes;
    } cases[] = {
        {"", 0},
        {"<UpdatePublicKey></UpdatePublicKey>", 0},
        {"<UpdatePublicKey/>", 0},
        {"<UpdatePublicKey>ERERERERERERERERERERERERERERERERERERERERERE=</UpdatePublicKey>", 32},
        {"<UpdatePublicKey>\n  ERERERERERERERERERERERERERERERERERERERERERE=\n</UpdatePublicKey>", 32},
    };
    for (const auto& c : cases) {
        QByteArray xml = QString::fromUtf8(kValid).arg("release").toUtf8();
        xml.replace("<ID>xolt01</ID>", QByteArray("<ID>xolt01</ID>") + c.element);
        AppDatas store = StoreFor(env.WriteFile("game.xml", xml));
        store.ReadGameXml();
        EXPECT_EQ(store.GetUpdatePublicKey().size(), c.keyBytes) << c.element;
        if (c.keyBytes) {
            EXPECT_EQ(store.GetUpdatePublicKey(), raw);
        }
    }
}

// Each broken file ends the process through the "Error!" box naming the file, exit code 0.
TEST(GameXmlDeathTest, BrokenFileEndsWithTheReadErrorBox)
{
    IsolatedEnv env;
    const char* broken[] = {
        "<root><game><Name>n</Name><ID>i</ID><ExeFile>e</ExeFile></game></root>", // no update address
        "this is not xml",
        "<root><game><Name>n</Name></root>",                                        // not well-formed
        "",                                                                          // empty file
        "<root><game><Name>\xff\xfe</Name><ID>i</ID><ExeFile>e</ExeFile><GameUpdateUrl>u</GameUpdateUrl></game></root>",
        // A public key that is not the base64 text of 32 bytes: 31 bytes, hex, broken base64.
        "<root><game><Name>n</Name><ID>i</ID><ExeFile>e</ExeFile><GameUpdateUrl>u</GameUpdateUrl>"
        "<UpdatePublicKey>EREREREREREREREREREREREREREREREREREREREREQ==</UpdatePublicKey></game></root>",
        "<root><game><Name>n</Name><ID>i</ID><ExeFile>e</ExeFile><GameUpdateUrl>u</GameUpdateUrl>"
        "<UpdatePublicKey>1111111111111111111111111111111111111111111111111111111111111111</UpdatePublicKey></game></root>",
        "<root><game><Name>n</Name><ID>i</ID><ExeFile>e</ExeFile><GameUpdateUrl>u</GameUpdateUrl>"
        "<UpdatePublicKey>ERERERERERERERERERERE*ERERERERERERERERERERE=</UpdatePublicKey></game></root>",
    };
    int i = 0;
    for (const char* content : broken) {
        const QString relative = QString("case%1/game.xml").arg(i++);
        const QString path = env.WriteFile(relative, content);
        // The death test re-runs this body in a child with its own temporary folder.
        const std::string expected = "BOX\\[Error!\\]/.*/" + relative.toStdString() + "文件读取错误!\n";
        EXPECT_EXIT(
            {
                InstallPrintingMessageBoxes();
                AppDatas store = StoreFor(path);
                store.ReadGameXml();
                std::exit(3); // not reached when the read fails
            },
            ::testing::ExitedWithCode(0), expected)
            << content;
    }
}

TEST(GameXml, GameUpdateMirrorsAreReadInOrderAndOptional)
{
    IsolatedEnv env;
    QString xml = QString::fromUtf8(kValid).arg("release");
    AppDatas store = StoreFor(env.WriteFile("game.xml", xml.toUtf8()));
    store.ReadGameXml();
    EXPECT_TRUE(store.GetGameUpdateMirrors().isEmpty());

    xml.replace("<AdditionalParams>", "<GameUpdateMirror>http://b/list.xml</GameUpdateMirror>"
                                      "<GameUpdateMirror>http://c/list.xml</GameUpdateMirror><AdditionalParams>");
    store = StoreFor(env.WriteFile("game.xml", xml.toUtf8()));
    store.ReadGameXml();
    EXPECT_EQ(store.GetGameUpdateMirrors(), (QStringList{"http://b/list.xml", "http://c/list.xml"}));
    EXPECT_EQ(store.m_strGameUpdateUrl, "http://127.0.0.1/list.xml");
}
