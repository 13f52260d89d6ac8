#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QString>
#include <QtCore/qtestsupport_core.h>
#include <QThread>

#include "framework/MessageTarget.h"

namespace {

constexpr UINT WM_TEST = WM_USER + 100;

// Records every message with the thread it ran on.
class Recorder : public CMessageTarget {
public:
    struct Entry {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        bool onUiThread;
    };
    std::vector<Entry> entries;
    std::function<void(UINT, WPARAM)> onMessage;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        entries.push_back({message, wParam, lParam, QThread::currentThread() == qApp->thread()});
        if (onMessage)
            onMessage(message, wParam);
        return static_cast<LRESULT>(wParam) * 2;
    }
};

// Runs the event loop until the condition holds or the time is up.
bool PumpUntil(const std::function<bool()>& done, int ms = 10000) { return QTest::qWaitFor(done, ms); }

} // namespace

TEST(MessageTarget, PostsFromAnotherThreadArriveInOrderOnTheUiThread)
{
    Recorder target;
    std::thread worker([&] {
        for (WPARAM i = 0; i < 1000; ++i)
            ASSERT_TRUE(target.PostMessage(WM_TEST, i, -static_cast<LPARAM>(i)));
    });
    worker.join();
    ASSERT_TRUE(PumpUntil([&] { return target.entries.size() == 1000; }));
    for (WPARAM i = 0; i < 1000; ++i) {
        EXPECT_EQ(target.entries[i].wParam, i);
        EXPECT_EQ(target.entries[i].lParam, -static_cast<LPARAM>(i));
        EXPECT_TRUE(target.entries[i].onUiThread);
    }
}

TEST(MessageTarget, SendFromAWorkerReturnsOnlyAfterTheHandlerRan)
{
    Recorder target;
    std::atomic<bool> handlerRan{false};
    std::atomic<bool> sendReturned{false};
    std::atomic<bool> ranBeforeReturn{false};
    target.onMessage = [&](UINT, WPARAM) { handlerRan = true; };
    LRESULT result = 0;
    std::thread worker([&] {
        result = target.SendMessage(WM_TEST, 21, 0);
        ranBeforeReturn = handlerRan.load();
        sendReturned = true;
    });
    QThread::msleep(50);
    EXPECT_FALSE(sendReturned); // the UI thread has not handled it yet
    ASSERT_TRUE(PumpUntil([&] { return sendReturned.load(); }));
    worker.join();
    EXPECT_TRUE(ranBeforeReturn);
    EXPECT_EQ(result, 42);
    ASSERT_EQ(target.entries.size(), 1u);
    EXPECT_TRUE(target.entries[0].onUiThread);

    // On the owning thread a send runs at once.
    EXPECT_EQ(target.SendMessage(WM_TEST, 5, 0), 10);
    EXPECT_EQ(target.entries.size(), 2u);
}

// The UI thread waits for a worker that is sending to it: pumping the sends while waiting
// lets both finish.
TEST(MessageTarget, WaitingForAWorkerThatSendsDoesNotDeadlock)
{
    Recorder target;
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        target.SendMessage(WM_TEST, 1, 0);
        finished = true;
    });
    while (!finished)
        target.PumpSentMessages(); // no event loop here, only the wait
    worker.join();
    EXPECT_EQ(target.entries.size(), 1u);
}

TEST(MessageTarget, DestroyedTargetReleasesAWaitingSender)
{
    auto target = std::make_unique<Recorder>();
    Recorder* raw = target.get();
    std::atomic<bool> sendReturned{false};
    LRESULT result = -1;
    std::thread worker([&] {
        result = raw->SendMessage(WM_TEST, 1, 0);
        sendReturned = true;
    });
    QThread::msleep(50);
    target.reset();
    worker.join();
    EXPECT_TRUE(sendReturned);
    EXPECT_EQ(result, 0);
}

TEST(MessageTarget, TimersFireByIdentifierAndStopWhenKilled)
{
    Recorder target;
    target.SetTimer(1001, 10);
    target.SetTimer(1004, 30);
    auto count = [&](WPARAM id) {
        return std::count_if(target.entries.begin(), target.entries.end(),
                             [&](const Recorder::Entry& e) { return e.message == WM_TIMER && e.wParam == id; });
    };
    ASSERT_TRUE(PumpUntil([&] { return count(1001) >= 3 && count(1004) >= 1; }));
    target.KillTimer(1001);
    target.KillTimer(1004);
    EXPECT_FALSE(target.HasTimer(1001));
    const auto before1001 = count(1001);
    const auto before1004 = count(1004);
    PumpUntil([] { return false; }, 150);
    EXPECT_EQ(count(1001), before1001);
    EXPECT_EQ(count(1004), before1004);
    for (const auto& e : target.entries)
        EXPECT_TRUE(e.onUiThread);

    target.KillTimer(77); // unknown identifiers are ignored
}

TEST(MessageTarget, PostsMadeByAHandlerComeAfterTheCurrentBatch)
{
    Recorder target;
    target.onMessage = [&](UINT message, WPARAM w) {
        if (message == WM_TEST && w == 1)
            target.PostMessage(WM_TEST, 3, 0);
    };
    target.PostMessage(WM_TEST, 1, 0);
    target.PostMessage(WM_TEST, 2, 0);
    ASSERT_TRUE(PumpUntil([&] { return target.entries.size() == 3; }));
    EXPECT_EQ(target.entries[0].wParam, 1u);
    EXPECT_EQ(target.entries[1].wParam, 2u);
    EXPECT_EQ(target.entries[2].wParam, 3u);
}

// A worker posting while the UI thread pumps: every message arrives once.
TEST(MessageTarget, PostsWhileTheUiThreadPumpsAllArrive)
{
    Recorder target;
    std::thread worker([&] {
        for (WPARAM i = 0; i < 20000; ++i)
            target.PostMessage(WM_TEST, i, 0);
    });
    const bool all = PumpUntil([&] { return target.entries.size() == 20000; }, 30000);
    worker.join();
    ASSERT_TRUE(all);
    for (WPARAM i = 0; i < 20000; ++i)
        ASSERT_EQ(target.entries[i].wParam, i);
}

// A queued message waits for the next wake-up: it comes with the send that follows it
// (after the send, as sends go first) or with the next post, in queue order.
TEST(MessageTarget, QueuedMessagesTravelWithTheNextSendOrPost)
{
    Recorder target;
    std::thread worker([&] {
        target.QueueMessage(WM_TEST, 1, 0);
        target.QueueMessage(WM_TEST, 2, 0);
        EXPECT_EQ(target.SendMessage(WM_TEST, 3, 0), 6);
    });
    ASSERT_TRUE(PumpUntil([&] { return target.entries.size() == 3; }));
    worker.join();
    EXPECT_EQ(target.entries[0].wParam, 3u);
    EXPECT_EQ(target.entries[1].wParam, 1u);
    EXPECT_EQ(target.entries[2].wParam, 2u);

    target.QueueMessage(WM_TEST, 4, 0);
    PumpUntil([] { return false; }, 100);
    EXPECT_EQ(target.entries.size(), 3u); // nothing woke the target for it
    std::thread([&] { target.PostMessage(WM_TEST, 5, 0); }).join();
    ASSERT_TRUE(PumpUntil([&] { return target.entries.size() == 5; }));
    EXPECT_EQ(target.entries[3].wParam, 4u);
    EXPECT_EQ(target.entries[4].wParam, 5u);
}


// A value travels with its message: the handler reads the sender's copy taken when it was
// posted or sent, whatever the sender does with its own afterwards.
TEST(MessageTarget, ValuesTravelWithTheirMessages)
{
    struct Sample {
        int number;
        QString text;
    };
    class ValueRecorder : public CMessageTarget {
    public:
        std::vector<Sample> seen;

    protected:
        LRESULT WindowProc(UINT, WPARAM, LPARAM lParam) override
        {
            seen.push_back(*reinterpret_cast<const Sample*>(lParam));
            return 0;
        }
    } target;
    std::thread worker([&] {
        Sample p{0, QStringLiteral("posted")};
        for (int i = 0; i < 500; ++i) {
            p.number = i;
            target.PostValue(WM_TEST, 0, p);
        }
        p = {500, QStringLiteral("sent")};
        const auto ticket = target.BeginSendValue(WM_TEST, 0, p);
        p.text.clear(); // the sender's own copy changes; the message keeps its value
        target.WaitSend(ticket);
    });
    ASSERT_TRUE(PumpUntil([&] { return target.seen.size() == 501; }));
    worker.join();
    // A send is handled before posts still waiting, so it may come anywhere among them.
    int posted = 0;
    for (const Sample& p : target.seen) {
        if (p.text == QStringLiteral("sent")) {
            EXPECT_EQ(p.number, 500);
            continue;
        }
        EXPECT_EQ(p.text, QStringLiteral("posted"));
        EXPECT_EQ(p.number, posted++);
    }
    EXPECT_EQ(posted, 500);
}
