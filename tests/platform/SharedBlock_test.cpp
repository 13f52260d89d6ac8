// The named shared block across real processes: the first creates it zeroed, later ones
// open the same memory, exactly one of several simultaneous starts is first, and a first
// that died without cleaning up leaves nothing that makes the next one a later one.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "support/PlatformTest.h"
#include "support/TestSystem.h"

namespace {

class Block : public PlatformTest {
protected:
    void SetUp() override
    {
        PlatformTest::SetUp();
        m_name = Utf8(UniqueName(u"Launcher Share test "));
    }

    std::unique_ptr<testsys::Child> Holder()
    {
        auto child = testsys::Child::Start(testsys::HelperProgram(u"block_holder"), {});
        EXPECT_TRUE(child);
        return child;
    }

    // Sends one command and gives the answer ("<no answer>" when none comes).
    static std::string Ask(testsys::Child& holder, const std::string& command)
    {
        std::string answer = "<no answer>";
        if (!holder.WriteLine(command) || !holder.ReadLine(answer))
            return "<no answer>";
        return answer;
    }

    std::string m_name;
};

constexpr char kCreated[] = "0";
constexpr char kOpened[] = "1";

} // namespace

TEST_F(Block, FirstCreatesItZeroedAndLaterOnesShareIt)
{
    auto first = Holder(), second = Holder();
    ASSERT_TRUE(first && second);
    ASSERT_EQ(Ask(*first, "open " + m_name), kCreated);
    EXPECT_EQ(Ask(*first, "read"), "");
    ASSERT_EQ(Ask(*first, "write Event=Show|Params=;"), "ok");

    ASSERT_EQ(Ask(*second, "open " + m_name), kOpened);
    EXPECT_EQ(Ask(*second, "read"), "Event=Show|Params=;");
    ASSERT_EQ(Ask(*second, "write back"), "ok");
    EXPECT_EQ(Ask(*first, "read"), "back");
}

TEST_F(Block, OfSimultaneousStartsExactlyOneIsFirst)
{
    std::vector<std::unique_ptr<testsys::Child>> holders;
    for (int i = 0; i < 4; ++i)
        holders.push_back(Holder());
    for (auto& h : holders)
        ASSERT_TRUE(h && h->WriteLine("open " + m_name)); // all at once, then the answers
    int created = 0, opened = 0;
    for (auto& h : holders) {
        std::string answer;
        ASSERT_TRUE(h->ReadLine(answer));
        created += answer == kCreated;
        opened += answer == kOpened;
    }
    EXPECT_EQ(created, 1);
    EXPECT_EQ(opened, 3);
}

TEST_F(Block, AFirstThatCrashedLeavesNothingBehind)
{
    auto first = Holder();
    ASSERT_TRUE(first);
    ASSERT_EQ(Ask(*first, "open " + m_name), kCreated);
    ASSERT_EQ(Ask(*first, "write stale message"), "ok");
    first->Kill();
    ASSERT_NE(first->Wait(), -1);

    auto next = Holder();
    ASSERT_TRUE(next);
    EXPECT_EQ(Ask(*next, "open " + m_name), kCreated);
    EXPECT_EQ(Ask(*next, "read"), "");
}

// A first that ended normally is gone too; a later one that is still open does not keep
// the first's role alive.
TEST_F(Block, TheNextStartAfterTheFirstEndedIsFirstAgain)
{
    auto first = Holder(), second = Holder();
    ASSERT_TRUE(first && second);
    ASSERT_EQ(Ask(*first, "open " + m_name), kCreated);
    ASSERT_EQ(Ask(*second, "open " + m_name), kOpened);
    first->CloseInput();
    ASSERT_EQ(first->Wait(), 0);

    auto third = Holder();
    ASSERT_TRUE(third);
    EXPECT_EQ(Ask(*third, "open " + m_name), kCreated);
}
