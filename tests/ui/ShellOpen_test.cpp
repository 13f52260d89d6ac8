/*
 * Swaps the desktop's handlers for recording ones, so each test sees which address would have been
 * opened and nothing is really launched. A catcher registers its scheme when built and gives it
 * back when destroyed, so it must be alive during the call to ShellOpen. The tests then compare
 * the recorded list with the expected address, local file or emptiness.
 */
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QDir>
#include <QObject>
#include <QUrl>

#include "support/TestEnv.h"
#include "util/ui/ShellOpen.h"

namespace {

// Takes the place of the desktop's handler for a scheme through Qt's own registration.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Qt calls the slot by this name, so the text must match the slot below.
    explicit UrlCatcher(const QString& scheme) : m_scheme(scheme) { QDesktopServices::setUrlHandler(scheme, this, "Open"); }
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(m_scheme); }
    QList<QUrl> urls;

public slots:
    void Open(const QUrl& url) { urls << url; }

private:
    QString m_scheme;
};

} // namespace

TEST(ShellOpen, WebAddressGoesToItsHandlerUnchanged)
{
    UrlCatcher web(QStringLiteral("https"));
    EXPECT_TRUE(ShellOpen(QStringLiteral("https://example.com/forum?id=7&x=%20y#top")));
    ASSERT_EQ(web.urls.size(), 1);
    // Fully encoded, because the default form would turn %20 into a space and hide a change.
    EXPECT_EQ(web.urls[0].toString(QUrl::FullyEncoded), QStringLiteral("https://example.com/forum?id=7&x=%20y#top"));
}

TEST(ShellOpen, RelativeFileIsTakenFromTheCurrentFolder)
{
    IsolatedEnv env;
    env.WriteFile(QStringLiteral("docs/read me.html"), "<html/>");
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(env.Path(QStringLiteral("docs"))));
    UrlCatcher files(QStringLiteral("file"));
    const bool opened = ShellOpen(QStringLiteral("read me.html"));
    // Restored before the checks, since a failed ASSERT returns at once and would leave later
    // tests in the wrong folder.
    QDir::setCurrent(previous);
    EXPECT_TRUE(opened);
    ASSERT_EQ(files.urls.size(), 1);
    EXPECT_EQ(files.urls[0].toLocalFile(), env.Path(QStringLiteral("docs/read me.html")));
}

TEST(ShellOpen, EmptyTargetOpensNothing)
{
    UrlCatcher web(QStringLiteral("http"));
    UrlCatcher files(QStringLiteral("file"));
    EXPECT_FALSE(ShellOpen(QString()));
    EXPECT_TRUE(web.urls.isEmpty());
    EXPECT_TRUE(files.urls.isEmpty());
}

#include "ShellOpen_test.moc"
