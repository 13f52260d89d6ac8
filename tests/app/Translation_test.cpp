// The player's language: the texts as written (Chinese) unless game.xml asks for a
// translation, and every player-facing text translated.
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include "app/AppDatas.h"
#include "app/Translation.h"
#include "login/TrayTip.h"
#include "support/TestEnv.h"
#include "update/DiskSpaceCheck.h"
#include "update/ListCheck.h"
#include "update/UncompressManager.h"
#include "update/UpdateFlow.h"
#include "update/UpdateProgress.h"
#include "util/FatalError.h"

namespace {

// Each test leaves the texts as written, for the tests after it.
class Translation : public ::testing::Test {
protected:
    void TearDown() override { UseLanguage(QStringLiteral("zh_CN")); }
};

} // namespace

TEST_F(Translation, TheLanguageAskedOrThePlayersWhereTranslated)
{
    const QStringList available{QStringLiteral("en")};
    struct Case {
        const char* language;
        QStringList preferred;
        const char* chosen;
    } cases[] = {
        {"zh_CN", {"en-US"}, ""},
        {"", {"en-US"}, ""},
        {"en", {"zh-CN"}, "en"},
        {"EN", {}, "en"},
        {"en_US", {}, "en"},
        {"en-GB", {}, "en"},
        {" en ", {}, "en"},
        {"fr", {"en-US"}, ""}, // not translated: the texts as written
        {"zh_TW", {}, ""},
        {"auto", {"en-US", "zh-CN"}, "en"},
        {"auto", {"zh-CN", "en-US"}, ""},
        {"auto", {"de-DE", "en-GB"}, "en"}, // the first preferred one that is translated
        {"auto", {"de-DE"}, ""},
        {"auto", {}, ""},
        {"Auto", {"en"}, "en"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseTranslation(QString::fromUtf8(c.language), c.preferred, available), c.chosen)
            << c.language << " / " << c.preferred.join(',').toStdString();
    EXPECT_TRUE(AvailableTranslations().contains(QStringLiteral("en"))) << "built into the program";
}

TEST_F(Translation, GameXmlsLanguageIsZhCnUnlessGiven)
{
    IsolatedEnv env;
    const char game[] =
        "<root><game><Name>n</Name><ID>i</ID><ExeFile>e</ExeFile><GameUpdateUrl>u</GameUpdateUrl>"
        "%1</game></root>";
    struct Case {
        const char* element;
        const char* language;
    } cases[] = {{"", "zh_CN"}, {"<Language>en</Language>", "en"}, {"<Language> auto </Language>", "auto"}};
    for (const Case& c : cases) {
        AppDatas store;
        store.m_strGameXmlPath = env.WriteFile("game.xml", QString::fromUtf8(game).arg(c.element).toUtf8());
        store.ReadGameXml();
        EXPECT_EQ(store.m_strLanguage, c.language) << c.element;
    }
}

// The texts as they are today by default, byte for byte, and in English when asked.
TEST_F(Translation, PlayerTextsInChineseByDefaultAndInEnglishWhenAsked)
{
    UnpackResult unpack;
    unpack.exit.code = 3;
    struct Case {
        std::function<QString()> text;
        const char* chinese;
        const char* english;
    } cases[] = {
        {[] { return SpeedStatusText(JOB_CLIENT, 1234, RemainingTimeText(3 * 1024 * 1024, 1024)); },
         "正在下载微端, 请稍后!    当前下载速度: 1234kb/s,     剩余下载时间: 0分3秒",
         "Downloading the game client, please wait!    Speed: 1234 KB/s,    Time left: 0 min 3 s"},
        {[] { return SpeedStatusText(JOB_RESOURCE, 0, QString()); },
         "正在更新资源, 请稍后!    当前下载速度: 0kb/s,     剩余下载时间: ",
         "Updating the game's files, please wait!    Speed: 0 KB/s,    Time left: "},
        {[] { return UpdateFlow::DownloadFailedText(QStringLiteral("http://h/res/a.dat")); },
         "下载失败! \nFile: a.dat", "Download failed! \nFile: a.dat"},
        {[] { return UpdateFlow::StartFailedText(QStringLiteral("/p/setup"), 13); },
         "启动进程失败! 进程名称: /p/setup 错误代码: 13",
         "Could not start the process! Process: /p/setup Error code: 13"},
        {[&] { return UpdateFlow::UnpackFailedText(unpack); }, "解压失败! 错误代码: 3",
         "Unpacking failed! Error code: 3"},
        {[] { return ListCheckFailedText(QStringLiteral("http://h/list.xml")); },
         "更新列表校验失败! \nFile: list.xml", "The update list failed its check! \nFile: list.xml"},
        {[] {
             return SpaceShortageText({3 * 1024 * 1024, 1024 * 1024});
         },
         "磁盘空间不足! 需要: 3.0 MiB, 可用: 1.0 MiB",
         "Not enough disk space! Needed: 3.0 MiB, free: 1.0 MiB"},
        {[] { return FileReadErrorText(QStringLiteral("/d/game.xml")); }, "/d/game.xml文件读取错误!",
         "/d/game.xml could not be read!"},
        {[] { return TrayTipText(QStringLiteral("XOLT %1")); }, "XOLT %1微端", "XOLT %1 launcher"},
    };
    for (const char* language : {"zh_CN", "en", "zh_CN"}) {
        const bool english = UseLanguage(QString::fromLatin1(language)) == QLatin1String("en");
        EXPECT_EQ(english, language == std::string("en"));
        for (const Case& c : cases)
            EXPECT_EQ(c.text().toStdString(), english ? c.english : c.chinese) << language;
    }
}

// Every text the sources hand to the translation system has its English translation, with
// the same placeholders: a new player-facing text cannot ship untranslated.
TEST_F(Translation, EveryTranslatableTextHasItsEnglish)
{
#ifndef LAUNCHER_LUPDATE
    GTEST_SKIP() << "needs Qt's lupdate (qt6-l10n-tools)";
#else
    IsolatedEnv env;
    const QString extracted = env.Path("found.ts");
    QProcess lupdate;
    lupdate.start(QStringLiteral(LAUNCHER_LUPDATE),
                  {"-silent", "-locations", "none", "-source-language", "zh_CN",
                   QStringLiteral(LAUNCHER_SOURCE_DIR "/src"), "-ts", extracted});
    ASSERT_TRUE(lupdate.waitForFinished(60000) && lupdate.exitCode() == 0)
        << lupdate.readAllStandardError().toStdString();

    // context + "|" + source -> translation (empty when unfinished)
    const auto read = [](const QString& path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        QXmlStreamReader xml(&file);
        QMap<QString, QString> messages;
        QString context, source;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == QLatin1String("name"))
                context = xml.readElementText();
            else if (xml.name() == QLatin1String("source"))
                source = xml.readElementText();
            else if (xml.name() == QLatin1String("translation")) {
                const bool unfinished = xml.attributes().value("type") == QLatin1String("unfinished");
                const QString text = xml.readElementText();
                messages.insert(context + "|" + source, unfinished ? QString() : text);
            }
        }
        EXPECT_FALSE(xml.hasError()) << path.toStdString() << ": " << xml.errorString().toStdString();
        return messages;
    };
    const QMap<QString, QString> found = read(extracted);
    const QMap<QString, QString> english = read(LAUNCHER_SOURCE_DIR "/translations/launcher_en.ts");
    ASSERT_FALSE(found.isEmpty());
    const QRegularExpression placeholder("%\\d");
    const auto placeholders = [&](const QString& text) {
        QStringList all;
        for (auto it = placeholder.globalMatch(text); it.hasNext();)
            all << it.next().captured();
        all.sort();
        return all.join(' ').toStdString();
    };
    for (auto it = found.cbegin(); it != found.cend(); ++it) {
        const QString translation = english.value(it.key());
        EXPECT_FALSE(translation.isEmpty()) << "no English for " << it.key().toStdString();
        EXPECT_EQ(placeholders(translation), placeholders(it.key().section('|', 1)))
            << it.key().toStdString();
    }
    for (auto it = english.cbegin(); it != english.cend(); ++it)
        EXPECT_TRUE(found.contains(it.key()))
            << "translated but no longer in the sources: " << it.key().toStdString();
#endif
}
