#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include "login/DesktopShortcut.h"
#include "support/TestEnv.h"

namespace {

int Mode(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

class Shortcut : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir().mkpath(Desktop());
        // The machine's installed menu entries take no part unless a test puts some there.
        m_env.SetEnv("XDG_DATA_DIRS", m_env.Path(QStringLiteral("system")));
    }
    QString Desktop() const { return m_env.Path(QStringLiteral("home/Desktop")); }
    QString Applications() const { return m_env.Path(QStringLiteral("data/applications")); }
    IsolatedEnv m_env;
};

} // namespace

TEST_F(Shortcut, DesktopEntryStartsTheLauncherInItsFolder)
{
    struct Case {
        const char* target;
        const char* name;
        const char* file;
        const char* entry;
    } cases[] = {
        {"/L/launcher", "Alpha", "Alpha.desktop",
         "[Desktop Entry]\nType=Application\nName=Alpha\nExec=\"/L/launcher\"\nPath=/L\nTerminal=false\n"},
        {"/opt/My Games/a\"b$c%d\\e/run", "游戏 Two", "游戏 Two.desktop",
         "[Desktop Entry]\nType=Application\nName=游戏 Two\nExec=\"/opt/My "
         "Games/a\\\\\"b\\\\$c%%d\\\\\\\\e/run\"\n"
         "Path=/opt/My Games/a\"b$c%d\\\\e\nTerminal=false\n"},
        {"/L/launcher", "", ".desktop",
         "[Desktop Entry]\nType=Application\nName=\nExec=\"/L/launcher\"\nPath=/L\nTerminal=false\n"},
        // Leading blanks would be lost to a reader of the entry; they are written as \s.
        {" dir/launcher", "  Two ", "  Two .desktop",
         "[Desktop Entry]\nType=Application\nName=\\s\\sTwo \nExec=\" dir/launcher\"\nPath=\\sdir\n"
         "Terminal=false\n"},
    };
    for (const auto& c : cases) {
        const QString file = QString::fromUtf8(c.file);
        EXPECT_TRUE(CreateDesktopShortcut(QString::fromUtf8(c.target), QString::fromUtf8(c.name))) << c.name;
        EXPECT_EQ(ReadAll(Desktop() + QLatin1Char('/') + file).toStdString(), c.entry) << c.name;
        EXPECT_EQ(Mode(Desktop() + QLatin1Char('/') + file), 0755) << c.name;
        EXPECT_EQ(ReadAll(Applications() + QLatin1Char('/') + file).toStdString(), c.entry) << c.name;
    }
    EXPECT_EQ(QDir(Desktop()).entryList(QDir::Files | QDir::Hidden).size(), int(std::size(cases)));
}

TEST_F(Shortcut, RewrittenOnEveryStart)
{
    const QString path = m_env.WriteFile(QStringLiteral("home/Desktop/Alpha.desktop"), "stale");
    ASSERT_TRUE(CreateDesktopShortcut(QStringLiteral("/moved/launcher"), QStringLiteral("Alpha")));
    EXPECT_TRUE(ReadAll(path).contains("Exec=\"/moved/launcher\"\nPath=/moved\n"));
}

TEST_F(Shortcut, FailuresAreSilent)
{
    EXPECT_FALSE(CreateDesktopShortcut(QString(), QStringLiteral("Alpha")));
    EXPECT_TRUE(QDir(Desktop()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

    // Names that no file name can hold as they are: a NUL would cut the name short (and
    // the extension with it), so "notes<NUL>" would replace the user's file "notes".
    const QString notes = m_env.WriteFile(QStringLiteral("home/Desktop/notes"), "mine");
    const QString names[] = {
        QStringLiteral("../escape"),
        QString::fromUtf16(u"notes\0", 6),
        QStringLiteral("Line\nBreak"),
        QStringLiteral("Tab\tName"),
        QStringLiteral("Bell\a"),
        QStringLiteral("Del\x7f"),
        QString::fromUtf16(u"Next\u0085Line"),
    };
    for (const QString& name : names) {
        EXPECT_FALSE(CreateDesktopShortcut(QStringLiteral("/L/launcher"), name)) << name.toStdString();
        EXPECT_EQ(QDir(Desktop()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join('|'),
                  QStringLiteral("notes"))
            << name.toStdString();
        EXPECT_EQ(ReadAll(notes).toStdString(), "mine") << name.toStdString();
        EXPECT_FALSE(QDir(Applications()).exists() &&
                     !QDir(Applications()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            << name.toStdString();
    }
    EXPECT_FALSE(QFile::exists(m_env.Path(QStringLiteral("home/escape.desktop"))));

    // A desktop that cannot take files (here a plain file in its place, which stops root too).
    QDir(Desktop()).removeRecursively();
    m_env.WriteFile(QStringLiteral("home/Desktop"), "not a folder");
    EXPECT_FALSE(CreateDesktopShortcut(QStringLiteral("/L/launcher"), QStringLiteral("Alpha")));
    EXPECT_TRUE(QFile::exists(Applications() + QStringLiteral("/Alpha.desktop")));
}

// An installed package puts the game's menu entry under the same desktop-file id in a system
// data folder; the launcher then keeps its desktop shortcut but writes no per-user entry,
// which would hide the package's entry (and outlive the package's removal).
TEST_F(Shortcut, NoSecondMenuEntryBesideAnInstalledOne)
{
    const QByteArray installed = "[Desktop Entry]\nType=Application\nName=XOLT Demo\nExec=xolt-demo\n";
    m_env.WriteFile(QStringLiteral("usr/share/applications/XOLT Demo.desktop"), installed);
    // Relative folders in the list are not used; the entry is found in the second folder.
    m_env.SetEnv("XDG_DATA_DIRS", QStringLiteral("usr/share:") + m_env.Path(QStringLiteral("local/share")) +
                                      QLatin1Char(':') + m_env.Path(QStringLiteral("usr/share")));

    ASSERT_TRUE(CreateDesktopShortcut(QStringLiteral("/opt/xolt-demo/launcher"), QStringLiteral("XOLT Demo")));
    EXPECT_TRUE(ReadAll(Desktop() + QStringLiteral("/XOLT Demo.desktop")).contains("Exec=\"/opt/xolt-demo/launcher\""));
    EXPECT_FALSE(QFile::exists(Applications() + QStringLiteral("/XOLT Demo.desktop")));
    EXPECT_EQ(ReadAll(m_env.Path(QStringLiteral("usr/share/applications/XOLT Demo.desktop"))), installed);

    // Other ids hide nothing: another game's entry, one in a subfolder (its id is
    // "games-Beta.desktop"), a folder of the entry's name.
    m_env.WriteFile(QStringLiteral("usr/share/applications/games/Beta.desktop"), installed);
    QDir().mkpath(m_env.Path(QStringLiteral("local/share/applications/Gamma.desktop")));
    for (const QString name : {QStringLiteral("Beta"), QStringLiteral("Gamma"), QStringLiteral("XOLT")}) {
        EXPECT_TRUE(CreateDesktopShortcut(QStringLiteral("/L/launcher"), name));
        EXPECT_TRUE(QFile::exists(Applications() + QLatin1Char('/') + name + QStringLiteral(".desktop")))
            << name.toStdString();
    }

    // Without the variable the standard folders are searched; none of them holds this id.
    m_env.UnsetEnv("XDG_DATA_DIRS");
    EXPECT_TRUE(CreateDesktopShortcut(QStringLiteral("/L/launcher"), QStringLiteral("Unlisted game 7")));
    EXPECT_TRUE(QFile::exists(Applications() + QStringLiteral("/Unlisted game 7.desktop")));
}
