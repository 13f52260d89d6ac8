// Whole runs against a signed update list: the demo's list is signed and its key is in
// game.xml. A list that fails the check ends the run at its box, before anything else is
// fetched, run, recorded or started.
#include <functional>

#include <QFile>
#include <QJsonObject>
#include <gtest/gtest.h>

#include "DemoRun.h"
#include "app/AppDatas.h"
#include "util/Ed25519Key.h"

namespace {

struct Record {
    QString installPath, version, md5;
    std::uint64_t listSerial = 0;
    bool operator==(const Record&) const = default;
};

Record ReadRecord()
{
    AppDatas store;
    store.SetGameID(QStringLiteral("xolt-demo"));
    store.ReadInstallInfo();
    return {store.GetInstallPath(), store.GetVersion(), store.GetMD5(), store.ReadListSerial()};
}

// Requests for anything but the pages and the list with its signature.
QStringList UpdateRequests(OperatorServer& server)
{
    QStringList targets;
    for (const auto& r : server.Requests()) {
        const QString target = r.toObject()[QStringLiteral("target")].toString();
        if (target.startsWith(QLatin1String("/client/")) || target.startsWith(QLatin1String("/res/")))
            targets << target;
    }
    return targets;
}

} // namespace

TEST(TrustedList, SignedListProceedsAndEveryBadOneIsRefused)
{
    DemoRun run(true);
    run.Start();
    ASSERT_EQ(run.WaitForExit(0, 120), 0) << run.Trace().toStdString();
    ASSERT_EQ(run.GameStarts().size(), 1) << "the signed demo list is taken";
    EXPECT_EQ(run.TraceCount(QStringLiteral("更新列表校验通过")), 1);
    const Record installed = ReadRecord();
    EXPECT_EQ(installed.listSerial, 1u) << "the accepted serial is recorded";

    const auto otherKey = Ed25519Key::Generate();
    ASSERT_TRUE(otherKey);
    auto without = [](QByteArray list, const char* from, const char* to) { return list.replace(from, to); };
    // Each case starts from a well signed list whose resource changed, which a run that went
    // on would fetch, then spoils it one way.
    const struct {
        const char* what;
        std::function<void(const QByteArray& list)> spoil;
        const char* reason; // in the trace
    } cases[] = {
        {"one byte of the list changed",
         [&](const QByteArray& list) { run.env.WriteFile("demo/operator/list.xml", without(list, "Zone=1", "Zone=2")); },
         "does not verify"},
        {"signed by another key",
         [&](const QByteArray& list) { run.env.WriteFile("demo/operator/list.xml.sig", otherKey->Sign(list)); },
         "does not verify"},
        {"no signature", [&](const QByteArray&) { QFile::remove(run.Operator(QStringLiteral("list.xml.sig"))); },
         "no signature"},
        {"a lower serial than the last accepted",
         [&](const QByteArray& list) { run.PublishList(without(list, " serial=\"1\"", "")); }, "serial 0 is below 1"},
        {"expired",
         [&](const QByteArray& list) {
             run.PublishList(without(list, "serial=\"1\"", "serial=\"1\" expires=\"2020-01-01T00:00:00Z\""));
         },
         "expired at 2020-01-01T00:00:00Z"},
    };
    const QByteArray pristine = ReadAll(run.Operator(QStringLiteral("list.xml")));
    int launcher = 0;
    for (const auto& c : cases) {
        run.PublishList(pristine);
        run.ChangeResource(QStringLiteral("res/first/hello.txt"), QByteArray("changed for: ") + c.what);
        c.spoil(ReadAll(run.Operator(QStringLiteral("list.xml"))));
        run.server->Reset();
        const int traced = run.TraceCount(QStringLiteral("更新列表校验失败"));
        const qsizetype traceBefore = run.Trace().size();
        run.Start();
        ++launcher;
        ASSERT_TRUE(run.WaitForWindow(QStringLiteral("Error"), 120)) << c.what << run.Trace().toStdString();
        ASSERT_TRUE(run.PressInWindow(QStringLiteral("Error"), QStringLiteral("Return")));
        EXPECT_EQ(run.WaitForExit(launcher, 30), 0) << c.what;
        EXPECT_EQ(run.TraceCount(QStringLiteral("更新列表校验失败")), traced + 1) << c.what;
        EXPECT_TRUE(run.Trace().mid(traceBefore).contains(QString::fromUtf8(c.reason))) << c.what;
        EXPECT_EQ(UpdateRequests(*run.server), QStringList()) << c.what << ": nothing but the list is fetched";
        EXPECT_EQ(run.GameStarts().size(), 1) << c.what;
        EXPECT_EQ(run.UnpackRuns(), 1) << c.what;
        EXPECT_TRUE(ReadRecord() == installed) << c.what << ": the install record stays";
    }

    // Without a key in game.xml, today's behaviour: an unsigned list is taken as it is.
    QByteArray gameXml = ReadAll(run.env.Path("demo/L/data/XOLT/game.xml"));
    const qsizetype at = gameXml.indexOf("    <UpdatePublicKey>");
    gameXml.remove(at, gameXml.indexOf('\n', at) + 1 - at);
    run.env.WriteFile("demo/L/data/XOLT/game.xml", gameXml);
    run.ChangeResource(QStringLiteral("res/first/hello.txt"), "unsigned list\n");
    QFile::remove(run.Operator(QStringLiteral("list.xml.sig")));
    run.Start();
    EXPECT_EQ(run.WaitForExit(++launcher, 120), 0) << run.Trace().toStdString();
    EXPECT_EQ(run.GameStarts().size(), 2);
    EXPECT_EQ(ReadAll(run.Installed(QStringLiteral("bin/res/first/hello.txt"))), "unsigned list\n");
    EXPECT_EQ(run.TraceCount(QStringLiteral("更新列表未签名")), 1);
}

// A server that sends the signed list, its signature and the files without a length
// (chunked, or ended by closing the connection) is taken as it is: the signature and the
// listed sizes and digests decide, and the game starts.
TEST(TrustedList, AnswersWithoutALengthAreTakenForTheListItsSignatureAndTheFiles)
{
    DemoRun run(true);
    const struct {
        const char* target;
        const char* fault;
    } faults[] = {
        {"/list.xml", "chunked"},
        {"/list.xml.sig", "nolength"},
        {"/client/client_setup.sh", "chunked"},
        {"/res/first/hello.txt", "nolength"},
    };
    for (const auto& f : faults)
        run.server->Fault(QString::fromLatin1(f.target),
                          QJsonObject{{"fault", QString::fromLatin1(f.fault)}});
    run.Start();
    ASSERT_EQ(run.WaitForExit(0, 120), 0) << run.Trace().toStdString();
    EXPECT_EQ(run.GameStarts().size(), 1);
    EXPECT_EQ(run.TraceCount(QStringLiteral("更新列表校验通过")), 1);
    for (const auto& f : faults)
        EXPECT_EQ(run.server->Count(QString::fromLatin1(f.target)), 1) << f.target;
}
