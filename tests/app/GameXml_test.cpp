/*
 * Writes game.xml files into an isolated folder, has AppDatas read them and checks the fields, the
 * debug parameters and the returned error. Most cases fill the one template below and patch it by
 * exact text replacement, so its ID and AdditionalParams tags must keep their spelling. The store
 * is bound to a folder when constructed, so the file's path has to be known first and each changed
 * file gets a new store. A read reports failure through its return value, and the message-box
 * recorder confirms that it opens no box itself.
 */
#include <gtest/gtest.h>
#include <QFileInfo>

#include "app/AppDatas.h"
#include "support/TestEnv.h"

namespace {

// The store of the data folder that holds gameXmlPath (a file named game.xml).
AppDatas StoreFor(const QString& gameXmlPath)
{
    // The constructor takes the folder, so the last segment is cut off: ".../case3/game.xml"
    // becomes ".../case3".
    AppDatas store(QFileInfo(gameXmlPath).path());
    // The store adds the file name itself. A test that passed any other name would fail here
    // instead of quietly reading a different file.
    EXPECT_EQ(store.GetGameXmlPath(), gameXmlPath);
    return store;
}

// The mode is left as %1 for QString::arg. The XML declaration follows the opening parenthesis
// directly because it must be the first thing in a document. The blanks around the name and the
// second game are there on purpose: the first must survive the read, the second must be ignored.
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

// The template does carry AdditionalParams, but with mode "release" neither the raw text nor the
// parameter map may receive anything from it. The empty map also shows that a store built on a
// given folder starts without parameters.
TEST(GameXml, ReadsTheFirstGameKeepingBlanks)
{
    IsolatedEnv env;
    AppDatas store = StoreFor(env.WriteFile("game.xml", QString::fromUtf8(kValid).arg("release").toUtf8()));
    store.ReadGameXml();
    EXPECT_EQ(store.GetGameName(), QString::fromUtf8(" 星辰 Online "));
    EXPECT_EQ(store.GetGameID(), "xolt01");
    EXPECT_EQ(store.GetExeFile(), "bin/game");
    EXPECT_EQ(store.GetGameUpdateUrl(), "http://127.0.0.1/list.xml");
    EXPECT_FALSE(store.IsDebug());
    EXPECT_TRUE(store.GetAdditionalParams().isEmpty());
    EXPECT_TRUE(store.GetParams().empty());
}

// The mode is compared whole, with case and trailing blanks counting, so "debug " is an ordinary
// mode and not debug.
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
        EXPECT_EQ(store.IsDebug(), c.debug) << c.mode;
        // Server appears nowhere but in AdditionalParams, so its presence tells whether
        // "Server=3;Account=dev" was split and merged.
        EXPECT_EQ(store.HasParam("Server"), c.debug) << c.mode;
        if (c.debug) {
            EXPECT_EQ(store.GetAdditionalParams(), "Server=3;Account=dev");
            EXPECT_EQ(store.GetParam("Account"), "dev");
        }
    }
}

TEST(GameXml, MissingFileLeavesFieldsEmptyWithoutABox)
{
    IsolatedEnv env;
    // Set up before the read, so that a box opened during it would be recorded.
    ScriptedMessageBoxes boxes;
    // The folder "absent" is never created, so both the file and its parent are missing.
    AppDatas store = StoreFor(env.Path("absent/game.xml"));
    store.ReadGameXml();
    EXPECT_TRUE(store.GetGameName().isEmpty());
    EXPECT_TRUE(store.GetGameUpdateUrl().isEmpty());
    EXPECT_FALSE(store.IsDebug());
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST(GameXml, UpdatePublicKeyOptional)
{
    IsolatedEnv env;
    // Three bytes of 0x11 encode to the four characters ERER, so 32 bytes take ten such groups
    // plus "ERE=", 44 characters in all. The last row wraps the same text in line breaks, which
    // must not count.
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
        // Puts the element right after the ID. The replacement does nothing if the template's ID
        // text differs, and the rows expecting 32 bytes would then fail.
        xml.replace("<ID>xolt01</ID>", QByteArray("<ID>xolt01</ID>") + c.element);
        AppDatas store = StoreFor(env.WriteFile("game.xml", xml));
        store.ReadGameXml();
        EXPECT_EQ(store.GetUpdatePublicKey().size(), c.keyBytes) << c.element;
        if (c.keyBytes) {
            EXPECT_EQ(store.GetUpdatePublicKey(), raw);
        }
    }
}

// The operator's cap in game.xml, and the player's --max-rate before it.
TEST(GameXml, MaxDownloadRateAndTheCommandLineBeforeIt)
{
    // The suffixes are binary: 5M is 5 << 20 = 5242880 and 800k is 800 << 10 = 819200. With 5M in
    // the file and 100000 on the command line, 100000 is used; with neither, the result is 0.
    IsolatedEnv env;
    const struct {
        const char* element; // inside <game>
        qint64 commandLine;  // --max-rate, 0: not given
        qint64 rate;
    } cases[] = {
        {"", 0, 0},
        {"<MaxDownloadRate/>", 0, 0},
        {"<MaxDownloadRate> 5M </MaxDownloadRate>", 0, 5 << 20},
        {"<MaxDownloadRate>800k</MaxDownloadRate>", 0, 800 << 10},
        {"<MaxDownloadRate>250000</MaxDownloadRate>", 0, 250000},
        {"<MaxDownloadRate>5M</MaxDownloadRate>", 100000, 100000},
        {"", 100000, 100000},
    };
    for (const auto& c : cases) {
        QByteArray xml = QString::fromUtf8(kValid).arg("release").toUtf8();
        xml.replace("<ID>xolt01</ID>", QByteArray("<ID>xolt01</ID>") + c.element);
        AppDatas store = StoreFor(env.WriteFile("game.xml", xml));
        LauncherOptions options;
        options.m_nMaxRate = c.commandLine;
        store.SetOptions(options);
        // The returned optional holds an error, so false means that the file was read.
        ASSERT_FALSE(store.ReadGameXml()) << c.element;
        EXPECT_EQ(store.GetMaxDownloadRate(), c.rate) << c.element << " " << c.commandLine;
    }
}

// Each broken file gives the error naming it, whose "Error!" box the start-up shows.
TEST(GameXml, BrokenFileGivesTheReadError)
{
    IsolatedEnv env;
    // Neighbouring literals without a comma join into one document, so the comma after each
    // closing root tag is what separates the cases.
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
        // A rate cap that is no rate.
        "<root><game><Name>n</Name><ID>i</ID><ExeFile>e</ExeFile><GameUpdateUrl>u</GameUpdateUrl>"
        "<MaxDownloadRate>fast</MaxDownloadRate></game></root>",
        "<root><game><Name>n</Name><ID>i</ID><ExeFile>e</ExeFile><GameUpdateUrl>u</GameUpdateUrl>"
        "<MaxDownloadRate>5 MB/s</MaxDownloadRate></game></root>",
    };
    ScriptedMessageBoxes boxes;
    int i = 0;
    for (const char* content : broken) {
        // Each case gets a folder of its own, case0, case1 and so on, because the file name must
        // stay game.xml. The path in the error then also proves which file was meant.
        const QString path = env.WriteFile(QString("case%1/game.xml").arg(i++), content);
        AppDatas store = StoreFor(path);
        const std::optional<ReadError> error = store.ReadGameXml();
        ASSERT_TRUE(error) << content;
        EXPECT_EQ(error->file, path) << content;
        EXPECT_EQ(error->BoxText(), path + "文件读取错误!") << content;
        EXPECT_FALSE(error->reason.isEmpty()) << content;
    }
    EXPECT_TRUE(boxes.Boxes().empty()) << "the reader shows nothing";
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
    // A new store is assigned rather than the old one read again, so the two mirrors can only come
    // from this file.
    store = StoreFor(env.WriteFile("game.xml", xml.toUtf8()));
    store.ReadGameXml();
    EXPECT_EQ(store.GetGameUpdateMirrors(), (QStringList{"http://b/list.xml", "http://c/list.xml"}));
    // The mirrors are kept apart from the main address, which must not be replaced by either of
    // them.
    EXPECT_EQ(store.GetGameUpdateUrl(), "http://127.0.0.1/list.xml");
}
