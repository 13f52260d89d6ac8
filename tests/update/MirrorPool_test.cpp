// The order of a file's addresses and what the pool learns from attempts.
#include <functional>

#include <gtest/gtest.h>

#include "update/MirrorPool.h"

using namespace std::chrono_literals;

namespace {

const QString A = QStringLiteral("http://a.example/f/x.bin");
const QString B = QStringLiteral("http://b.example:8080/f/x.bin");
const QString C = QStringLiteral("https://c.example/g/x.bin");
const QStringList kABC{A, B, C};

} // namespace

TEST(MirrorPool, ServersAreKnownBySchemeHostAndPort)
{
    // The scheme's default port is written out and case is folded, so different spellings of one
    // server share one record.
    EXPECT_EQ(MirrorPool::ServerOf(A), "http://a.example:80");
    EXPECT_EQ(MirrorPool::ServerOf(QStringLiteral("HTTP://A.Example:80/other")), "http://a.example:80");
    EXPECT_EQ(MirrorPool::ServerOf(C), "https://c.example:443");
    EXPECT_EQ(MirrorPool::ServerOf(QStringLiteral("http://[::1]:81/x")), "http://[::1]:81");
    EXPECT_EQ(MirrorPool::ServerOf(QStringLiteral("no address")), "");

    // Another file on a server shares what the server earned.
    MirrorPool pool;
    pool.WrongBytes(QStringLiteral("http://a.example/other/file.pak"));
    EXPECT_EQ(pool.Order(kABC), (std::vector<int>{1, 2, 0}));
}

// Each row: what happened to the servers so far, and the order a file gets next.
TEST(MirrorPool, OrderFollowsHealthThenSpeed)
{
    struct Case {
        const char* what;
        std::function<void(MirrorPool&)> happened;
        // Indexes into kABC, first choice first: {1, 2, 0} means B, then C, then A.
        std::vector<int> order;
    } cases[] = {
        {"nothing known: the listed order", [](MirrorPool&) {}, {0, 1, 2}},
        {"a server that has not served comes before those that have",
         [](MirrorPool& p) { p.Served(A, 1000, 1ms); }, {1, 2, 0}},
        {"a new server being tried by another attempt comes after new ones no one tries",
         [](MirrorPool& p) { p.Begin(A); }, {1, 2, 0}},
        {"once its attempt has ended it is an untried one again",
         [](MirrorPool& p) {
             p.Begin(A);
             p.End(A);
         },
         {0, 1, 2}},
        {"attempts under way do not reorder servers that served",
         [](MirrorPool& p) {
             // A showed 1 MB/s and B 100 KB/s, so A stays ahead of B despite its open attempt. C
             // has not served and leads even while it is being tried.
             p.Served(A, 1000, 1ms);
             p.Served(B, 1000, 10ms);
             p.Begin(A);
             p.Begin(C);
         },
         {2, 0, 1}},
        {"those that served, fastest first",
         [](MirrorPool& p) {
             // The rates are 100 KB/s for A, 1 MB/s for B and 200 KB/s for C, which gives B, C, A.
             p.Served(A, 1000, 10ms);
             p.Served(B, 1000, 1ms);
             p.Served(C, 1000, 5ms);
         },
         {1, 2, 0}},
        {"one failure puts it behind those that served",
         [](MirrorPool& p) {
             // A is ten times as fast as the others, yet its failure outweighs that. B and C tie
             // at 100 KB/s and keep their listed order.
             p.Served(A, 1000, 1ms);
             p.Served(B, 1000, 10ms);
             p.Served(C, 1000, 10ms);
             p.Failed(A);
         },
         {1, 2, 0}},
        {"serving again forgives a failure",
         [](MirrorPool& p) {
             p.Served(B, 1000, 10ms);
             p.Failed(A);
             p.Served(A, 1000, 1ms);
             p.Served(C, 1000, 20ms);
         },
         {0, 1, 2}},
        {"two failures: at the back, and serving later does not bring it back",
         [](MirrorPool& p) {
             // A's later 1 MB/s would beat B's 100 KB/s if the demotion could be undone. C is
             // untried, so it leads.
             p.Failed(A);
             p.Failed(A);
             p.Served(A, 1000, 1ms);
             p.Served(B, 1000, 10ms);
         },
         {2, 1, 0}},
        {"wrong bytes once: at the back",
         [](MirrorPool& p) { p.WrongBytes(B); }, {0, 2, 1}},
        {"the demoted keep the listed order behind the rest",
         [](MirrorPool& p) {
             // B is demoted by one wrong answer and A by two failures. The cause makes no
             // difference between them: A comes first because it is listed first.
             p.WrongBytes(B);
             p.Failed(A);
             p.Failed(A);
         },
         {2, 0, 1}},
        {"a server given up as far slower ranks by the rate it showed",
         [](MirrorPool& p) {
             p.Served(B, 100000, 1ms);
             p.Served(C, 100000, 2ms);
             // 1000 bytes in 2 s record A at 500 bytes/s, far below B's 100 MB/s and C's 50 MB/s.
             // A now counts as measured; as an untried server it would come first.
             p.Slower(A, 1000, 2s);
         },
         {1, 2, 0}},
    };
    for (const Case& c : cases) {
        MirrorPool pool;
        c.happened(pool);
        EXPECT_EQ(pool.Order(kABC), c.order) << c.what;
    }
    // A worker connected to B stays there unless another is more than twice as fast.
    MirrorPool pool;
    // A has 100 KB/s, B about 167 KB/s and C 250 KB/s. C is only 1.5 times as fast as B, so the
    // connected B keeps first place, while the others still follow by speed.
    pool.Served(A, 1000, 10ms);
    pool.Served(B, 1000, 6ms);
    pool.Served(C, 1000, 4ms);
    EXPECT_EQ(pool.Order(kABC, MirrorPool::ServerOf(B)), (std::vector<int>{1, 2, 0}));
    // This sample is 25 MB/s, which lifts C past twice B's rate and makes changing servers
    // worthwhile.
    pool.Served(C, 100000, 4ms);
    EXPECT_EQ(pool.Order(kABC, MirrorPool::ServerOf(B)), (std::vector<int>{2, 1, 0}));
}

TEST(MirrorPool, AFileMovesOnToTheAddressItTriedLeastAndEveryOneIsTried)
{
    MirrorPool pool;
    pool.Served(C, 1000, 1ms);
    pool.Served(B, 1000, 5ms);
    pool.Served(A, 1000, 10ms); // order: C, B, A
    // The caller keeps these counts, one for each address in list order; Next reads them but does
    // not update them.
    std::vector<int> tries(3, 0);
    std::vector<int> went;
    for (int attempt = 0; attempt < MirrorPool::AttemptsFor(3); ++attempt) {
        const int at = pool.Next(kABC, tries);
        ++tries[at];
        went.push_back(at);
    }
    // With equal counts the pool's order decides, so C goes first. It then has one try against
    // none, which passes the turn to B and then A; at {1, 1, 1} the round starts again.
    EXPECT_EQ(went, (std::vector<int>{2, 1, 0, 2, 1, 0}));
    // A lone address is returned however often it has been tried; ending the attempts is up to the
    // caller's loop.
    EXPECT_EQ(pool.Next({A}, {5}), 0);

    // More addresses than attempts: each is tried once.
    QStringList many;
    for (int i = 0; i < 9; ++i)
        many << QStringLiteral("http://m%1.example/x").arg(i);
    // Nine addresses get nine attempts, while one or three get six.
    ASSERT_EQ(MirrorPool::AttemptsFor(static_cast<int>(many.size())), 9);
    EXPECT_EQ(MirrorPool::AttemptsFor(1), 6);
    std::vector<int> manyTries(9, 0);
    for (int attempt = 0; attempt < 9; ++attempt)
        ++manyTries[pool.Next(many, manyTries)];
    EXPECT_EQ(manyTries, std::vector<int>(9, 1));
}

TEST(MirrorPool, AnAttemptIsGivenUpOnlyForAHealthyServerOfTheSameFileThatServed)
{
    MirrorPool pool;
    pool.Served(B, 10'000'000, 1s); // 10 MB/s
    struct Case {
        const char* what;
        QStringList addresses;
        // What the attempt at address 0 has received so far, and in what time. 300'000 bytes in 3
        // s is 100 KB/s, a hundredth of B's rate; 6'000'000 is 2 MB/s, a fifth of it, and is
        // tolerated.
        std::int64_t bytes;
        std::chrono::microseconds took;
        bool farSlower;
    } cases[] = {
        {"100 KB/s against 10 MB/s", {A, B}, 300'000, 3s, true},
        {"not before the grace time", {A, B}, 100, 1900ms, false},
        {"2 MB/s is within the factor", {A, B}, 6'000'000, 3s, false},
        {"the fast server is not one of the file's", {A, C}, 300'000, 3s, false},
        {"no other server", {A}, 300'000, 3s, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pool.FarSlower(c.addresses, 0, c.bytes, c.took), c.farSlower) << c.what;

    // An answer that has not begun is given up after the grace time only when another of
    // the file's servers has served.
    EXPECT_FALSE(pool.NoAnswer({A, B}, 0, 1900ms));
    // The grace time is inclusive: 1900 ms is still too early, exactly 2 s is enough.
    EXPECT_TRUE(pool.NoAnswer({A, B}, 0, 2s));
    EXPECT_FALSE(pool.NoAnswer({A, C}, 0, 5s));
    EXPECT_FALSE(pool.NoAnswer({A}, 0, 5s));

    // A faster server that has since failed is no reason to leave.
    pool.Failed(B);
    // The same arguments gave true in the first row, so B's failure alone changes the answer.
    EXPECT_FALSE(pool.FarSlower({A, B}, 0, 300'000, 3s));
    EXPECT_FALSE(pool.NoAnswer({A, B}, 0, 5s));
}
