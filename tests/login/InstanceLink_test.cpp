/*
 * Exercises the link through which launchers learn which of them came first and pass a show
 * request to it as text in a shared block. The message helpers are tried on plain values and
 * memory, while the Link tests open a block inside an isolated environment. Further launchers are
 * played by more InstanceLink objects in this process or by the link_peer program.
 * OpenOrCreateLink or Start settles the role, a message goes into the view, and PollLink or
 * ReadLinkMessage shows what became of it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <QCoreApplication>
#include <QDir>
#include <QtCore/qtestsupport_core.h>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <sys/stat.h>
#include <unistd.h>

#include "framework/MessageTarget.h"
#include "login/InstanceLink.h"
#include "login/LinkMessage.h"
#include "platform/Process.h"
#include "support/TestEnv.h"
#include "util/ProcessUtils.h"

namespace {

const QString kPeer = QStringLiteral(LAUNCHER_TEST_PROGRAMS_DIR "/link_peer");

// Entries are never removed, so WaitFor also succeeds for a message that arrived before it was
// called.
class RecordingHost : public CMessageTarget {
public:
    std::vector<UINT> messages;

    bool WaitFor(UINT message)
    {
        // qWaitFor keeps processing events between checks, so queued deliveries can still reach
        // WindowProc; it gives up with false after ten seconds.
        return QTest::qWaitFor(
            [&] { return std::find(messages.begin(), messages.end(), message) != messages.end(); }, 10000);
    }

protected:
    LRESULT WindowProc(UINT message, WPARAM, LPARAM) override
    {
        messages.push_back(message);
        // The base class is not called, so WM_CLOSE is recorded and has no further effect here.
        return 0;
    }
};

// Puts the low byte first whatever the machine's own byte order: 'E' (U+0045) becomes 45 00.
QByteArray Utf16Le(const QString& text)
{
    QByteArray bytes;
    for (QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

// A launcher in another process that has opened the link and reported its role.
class Peer {
public:
    // start() does not wait for the child, so a test that needs it running first must call
    // waitForStarted().
    Peer() { m_process.start(kPeer, {QStringLiteral("hold")}); }
    ~Peer()
    {
        // The child sees the end of its input and gets five seconds to leave; after that the
        // QProcess destructor kills it.
        m_process.closeWriteChannel();
        m_process.waitForFinished(5000);
    }
    void Go() { m_process.write("go\n"); }
    int Role()
    {
        // Output may arrive in pieces, so this waits for a whole line. No new output for ten
        // seconds, or a child that has ended, gives -1.
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(10000))
                return -1;
        }
        return m_process.readLine().trimmed().toInt();
    }
    QProcess& Process() { return m_process; }

private:
    QProcess m_process;
};

int Mode(const QString& path)
{
    struct stat st {};
    // lstat looks at a symbolic link itself, not at its target. A missing path gives -1, which
    // matches no expected mode.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

} // namespace

TEST(LinkItem, FieldsInEitherOrder)
{
    // Names match by case and the last Event wins. A value keeps its own '=' signs, and a '|' ends
    // it in "Params=x|Event=Show" but stays part of it in "Params=c|d=e".
    struct Case {
        const char* item;
        const char* event;
        const char* params;
    } cases[] = {
        {"Event=Show|Params=", "Show", ""},
        {"Params=x|Event=Show", "Show", "x"},
        {"Event=Show", "Show", ""},
        {"event=Show", "", ""},
        {"Event=a=b|Params=c|d=e", "a=b", "c|d=e"},
        {"Event=One|Event=Two", "Two", ""},
        {"Show", "", ""},
        {"|", "", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        const LinkItem item = ParseLinkItem(QString::fromUtf8(c.item));
        EXPECT_EQ(item.event, QString::fromUtf8(c.event)) << c.item;
        EXPECT_EQ(item.params, QString::fromUtf8(c.params)) << c.item;
    }
}

TEST(LinkMessage, StaysInsideTheBlock)
{
    alignas(8) unsigned char block[256];
    std::memset(block, 'A', sizeof block); // no terminator anywhere
    EXPECT_EQ(ReadLinkMessage(block, sizeof block), QString(128, QChar(0x4141)));
    // 256 bytes hold 128 UTF-16 units and the terminator needs one of them, so 128 characters are
    // refused and 127 just fit.
    EXPECT_FALSE(WriteLinkMessage(block, sizeof block, QString(128, QLatin1Char('x'))));
    EXPECT_TRUE(WriteLinkMessage(block, sizeof block, QString(127, QLatin1Char('x'))));
    EXPECT_EQ(ReadLinkMessage(block, sizeof block), QString(127, QLatin1Char('x')));
}

class Link : public ::testing::Test {
protected:
    // Built anew for each test and outliving the links in the test body, so no test meets a block
    // left by another.
    IsolatedEnv m_env;
};

TEST_F(Link, SecondLauncherHandsShowToTheFirst)
{
    InstanceLink first;
    ASSERT_EQ(first.OpenOrCreateLink(), Created);

    QProcess second;
    second.start(kPeer, {QStringLiteral("second")});
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(second.readAllStandardOutput(), "closed\n");

    // The message has 19 characters, so 38 bytes and a two-byte terminator make 40.
    const QByteArray expected = Utf16Le(QStringLiteral("Event=Show|Params=;")) + QByteArray(2, '\0');
    ASSERT_EQ(expected.size(), 40);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(first.View()), 40), expected);

    int shows = 0;
    // Another timer's id must leave the block untouched, or the request would be lost before the
    // real poll.
    first.PollLink(1002, [&] { ++shows; });
    EXPECT_EQ(shows, 0);
    first.PollLink(InstanceLink::kPollTimer, [&] { ++shows; });
    EXPECT_EQ(shows, 1);
    // Taking the message clears only its first four bytes, the units of 'E' and 'v'. A zero first
    // unit already reads as an empty text, so the rest may stay.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(first.View()), 40), QByteArray(4, '\0') + expected.mid(4));
    first.PollLink(InstanceLink::kPollTimer, [&] { ++shows; });
    EXPECT_EQ(shows, 1);
}

TEST_F(Link, PollActsOnShowItemsOnly)
{
    // Items are separated by ';' and each one counts by itself, so two Show items call back twice.
    // "Show " with a blank is not Show, and in "Event=Show|Event=Other" the later Event wins.
    struct Case {
        const char* message;
        int shows;
    } cases[] = {
        {"Event=Show|Params=;", 1},  {"Params=x|Event=Show", 1}, {"Event=Show", 1},
        {"event=Show", 0},           {"Event=Show;Event=Show", 2}, {"Event=Other|Params=abc", 0},
        {";;Event=Show;;", 1},       {"Event=Show |Params=", 0}, {"Event=Show|Event=Other", 0},
    };
    InstanceLink link;
    ASSERT_EQ(link.OpenOrCreateLink(), Created);
    for (const auto& c : cases) {
        ASSERT_TRUE(WriteLinkMessage(link.View(), InstanceLink::kBlockSize, QString::fromUtf8(c.message)));
        int shows = 0;
        link.PollLink(InstanceLink::kPollTimer, [&] { ++shows; });
        EXPECT_EQ(shows, c.shows) << c.message;
        // Messages that cause no show are consumed as well; otherwise they would be read again at
        // each tick.
        EXPECT_TRUE(ReadLinkMessage(link.View(), InstanceLink::kBlockSize).isEmpty()) << c.message;
    }
}

TEST_F(Link, FirstStartPollsAndOthersClose)
{
    InstanceLink first;
    RecordingHost firstHost;
    EXPECT_TRUE(first.Start(firstHost));
    EXPECT_TRUE(firstHost.HasTimer(InstanceLink::kPollTimer));

    InstanceLink second; // another launcher in this process: the lock is per open block
    RecordingHost secondHost;
    EXPECT_FALSE(second.Start(secondHost));
    EXPECT_FALSE(secondHost.HasTimer(InstanceLink::kPollTimer));
    EXPECT_TRUE(secondHost.WaitFor(WM_CLOSE));
    // Nothing in this test calls PollLink, so the second launcher's message is still in the block
    // however long the wait for WM_CLOSE took.
    EXPECT_EQ(ReadLinkMessage(first.View(), InstanceLink::kBlockSize), QStringLiteral("Event=Show|Params=;"));
}

TEST_F(Link, KilledFirstLauncherNeverBlocksTheNext)
{
    Peer peer;
    peer.Go();
    ASSERT_EQ(peer.Role(), Created);
    {
        // Leaves a message behind and closes before the kill, so that no living launcher has the
        // block open when the next one starts.
        InstanceLink meanwhile;
        EXPECT_EQ(meanwhile.OpenOrCreateLink(), Opened);
        WriteLinkMessage(meanwhile.View(), InstanceLink::kBlockSize, QStringLiteral("Event=Show|Params=;"));
    }
    peer.Process().kill(); // SIGKILL: no clean-up of any kind
    // kill() only sends the signal; what the process held is released when it has really ended.
    ASSERT_TRUE(peer.Process().waitForFinished(5000));

    InstanceLink next;
    EXPECT_EQ(next.OpenOrCreateLink(), Created);
    // A launcher that becomes first must start with an empty block, or it would act on a request
    // meant for the dead one.
    EXPECT_EQ(ReadLinkMessage(next.View(), InstanceLink::kBlockSize), QString());
}

TEST_F(Link, SimultaneousStartsGiveExactlyOneFirst)
{
    for (int round = 0; round < 20; ++round) {
        Peer a, b;
        // Both are running before either gets its go, which brings the two attempts close
        // together. The destructors wait for the peers to end, so rounds do not overlap.
        ASSERT_TRUE(a.Process().waitForStarted() && b.Process().waitForStarted());
        a.Go();
        b.Go();
        const int roles[] = {a.Role(), b.Role()};
        EXPECT_EQ(std::count(std::begin(roles), std::end(roles), int(Created)), 1) << "round " << round;
        EXPECT_EQ(std::count(std::begin(roles), std::end(roles), int(Opened)), 1) << "round " << round;
    }
}

TEST_F(Link, GameStartedByTheFirstDoesNotKeepTheLinkHeld)
{
    // The process id makes the program's name unique, so the kill by name at the end hits this
    // child alone.
    const QString child = m_env.Path(QStringLiteral("LinkChild_%1").arg(::getpid()));
    ASSERT_TRUE(QFile::copy(QStringLiteral(LAUNCHER_TEST_PROGRAMS_DIR "/idle_child"), child));
    QFile::setPermissions(child, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    {
        InstanceLink first;
        ASSERT_EQ(first.OpenOrCreateLink(), Created);
        // The child outlives the link that was open when it started. Had it inherited the open
        // block, the next launcher would find the link still held.
        ASSERT_TRUE(platform::StartProcess(child.toStdU16String(), u"30", u""));
    }
    InstanceLink next;
    EXPECT_EQ(next.OpenOrCreateLink(), Created);
    KillProcessByName(QFileInfo(child).fileName());
}

TEST_F(Link, BlockIsTheUsersOwn)
{
    {
        InstanceLink link;
        ASSERT_EQ(link.OpenOrCreateLink(), Created);
        EXPECT_EQ(Mode(m_env.Path(QStringLiteral("runtime/Launcher Share"))), 0600);
    }
    // Without this variable the block moves to a folder under tmp named after the user's id.
    m_env.UnsetEnv("XDG_RUNTIME_DIR");
    const QString fallback = m_env.Path(QStringLiteral("tmp/launcher-%1").arg(::geteuid()));
    ASSERT_TRUE(QDir().mkpath(fallback));
    ::chmod(QFile::encodeName(fallback).constData(), 0777); // left open by someone: tightened
    InstanceLink link;
    ASSERT_EQ(link.OpenOrCreateLink(), Created);
    EXPECT_EQ(Mode(fallback), 0700);
    EXPECT_EQ(Mode(fallback + QStringLiteral("/Launcher Share")), 0600);
}

TEST_F(Link, FailureIsShownAndTheLauncherEnds)
{
    m_env.UnsetEnv("XDG_RUNTIME_DIR");
    // The per-user folder replaced by a link to a place others may write: not used.
    const QString shared = m_env.Path(QStringLiteral("shared"));
    QDir().mkpath(shared);
    // Following this link would put the block into the shared folder; the last check makes sure
    // that nothing was created there.
    ASSERT_TRUE(QFile::link(shared, m_env.Path(QStringLiteral("tmp/launcher-%1").arg(::geteuid()))));

    ScriptedMessageBoxes boxes;
    InstanceLink link;
    RecordingHost host;
    EXPECT_FALSE(link.Start(host));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("file mapping failed!"));
    EXPECT_EQ(boxes.Boxes()[0].caption, QStringLiteral("Error"));
    EXPECT_FALSE(host.HasTimer(InstanceLink::kPollTimer));
    EXPECT_TRUE(host.WaitFor(WM_CLOSE));
    EXPECT_FALSE(QFile::exists(shared + QStringLiteral("/Launcher Share")));
}
