// An update run whose list names mirrors, or whose list has other addresses in game.xml,
// against several operator servers on loopback serving the same folder.
#include <memory>

#include <QFile>
#include <QJsonObject>
#include <gtest/gtest.h>

#include "app/Trace.h"
#include "support/UpdateSite.h"
#include "update/UpdateRun.h"
#include "util/Ed25519Key.h"

namespace {

struct Conducted {
    explicit Conducted(UpdateSite& site)
        : run(site.store, [this](const UpdateViewEvent& e) {
              started |= e.what == UpdateViewEvent::StartGame;
              failed |= e.what == UpdateViewEvent::Failure;
          })
    {
    }
    bool Ended() const { return started || failed; }
    bool started = false;
    bool failed = false;
    UpdateRun run;
};

// Turns the published list's config into one with <mirror> children.
void AddMirrors(UpdateSite& site, const QStringList& mirrors)
{
    const QString path = site.www + QStringLiteral("/list.xml");
    QString xml = QString::fromUtf8(ReadAll(path));
    QString children;
    for (const QString& m : mirrors)
        children += QStringLiteral("    <mirror url=\"%1\"/>\n").arg(m);
    const qsizetype end = xml.indexOf(QStringLiteral("/>"), xml.indexOf(QStringLiteral("<config")));
    xml.replace(end, 2, QStringLiteral(">\n") + children + QStringLiteral("  </config>"));
    site.env.WriteFile(QStringLiteral("www/list.xml"), xml.toUtf8());
}

// Signs the published list for the store's key.
void Sign(UpdateSite& site, const Ed25519Key& key)
{
    site.store.SetUpdatePublicKey(key.PublicKey());
    site.env.WriteFile(QStringLiteral("www/list.xml.sig"), key.Sign(ReadAll(site.www + QStringLiteral("/list.xml"))));
}

QString TraceLog(UpdateSite& site)
{
    return QString::fromUtf8(ReadAll(site.env.Path(QStringLiteral("log/launcher.log"))));
}

} // namespace

// A signed list's mirrors serve a file its own server fails; an unsigned list's mirrors
// are never asked (and the trace says so).
TEST(UpdateRunMirrors, OnlyASignedListsMirrorsAreUsed)
{
    for (const bool signedList : {true, false}) {
        SCOPED_TRACE(signedList ? "signed" : "unsigned");
        UpdateSite site;
        qputenv("LAUNCHER_TRACE", "1");
        InitTrace(site.env.Path(QStringLiteral("log/")));
        OperatorServer mirror(site.www);
        ASSERT_NE(mirror.Port(), 0);
        const UpdateFile client = site.Package(QStringLiteral("setup.sh"), "exit 0\n");
        const QByteArray content(300000, 'm');
        const UpdateFile res = site.Resource(QStringLiteral("a.pak"), content);
        site.WriteList(client, {res});
        AddMirrors(site, {mirror.Url(QStringLiteral("/"))});
        const Ed25519Key key = *Ed25519Key::Generate();
        if (signedList)
            Sign(site, key);
        site.MarkInstalled(client);
        // Signed: the file's server always fails it (whether the mirror, which has not
        // served yet, is asked first or second). Unsigned: it fails once and is asked again.
        QJsonObject fault{{"fault", "status"}, {"status", 500}};
        if (!signedList)
            fault[QStringLiteral("times")] = 1;
        site.server->Fault(QStringLiteral("/r/a.pak"), fault);

        Conducted r(site);
        ASSERT_TRUE(WaitFor([&] { return r.Ended(); }));
        EXPECT_TRUE(r.started);
        EXPECT_EQ(ReadAll(res.savePath), content);
        EXPECT_EQ(mirror.Count(QStringLiteral("/r/a.pak")), signedList ? 1 : 0);
        if (signedList)
            EXPECT_LE(site.server->Count(QStringLiteral("/r/a.pak")), 1);
        else
            EXPECT_EQ(site.server->Count(QStringLiteral("/r/a.pak")), 2);
        EXPECT_EQ(mirror.Requests().size(), signedList ? 1 : 0);
        const QString ignored = QStringLiteral("更新列表未签名, 不用其中的镜像: ") + mirror.Url(QStringLiteral("/"));
        EXPECT_EQ(TraceLog(site).contains(ignored), !signedList);
        EXPECT_TRUE(TraceLog(site).contains(QStringLiteral("开始解析文件. Url: %1").arg(mirror.Url(QStringLiteral("/r/a.pak")))) ||
                    !signedList)
            << "the trace names the mirror of the attempt";
    }
}

// game.xml's second address of the list serves it when the first fails; the signature
// comes from where the list came.
TEST(UpdateRunMirrors, TheListComesFromItsSecondAddressWithItsSignature)
{
    for (const bool signedList : {true, false}) {
        SCOPED_TRACE(signedList ? "signed" : "unsigned");
        UpdateSite site;
        OperatorServer second(site.www);
        ASSERT_NE(second.Port(), 0);
        const UpdateFile client = site.Package(QStringLiteral("setup.sh"), "exit 0\n");
        const UpdateFile res = site.Resource(QStringLiteral("a.pak"), "resource a");
        site.WriteList(client, {res});
        const Ed25519Key key = *Ed25519Key::Generate();
        if (signedList)
            Sign(site, key);
        site.MarkInstalled(client);
        site.store.SetGameUpdateMirrors({second.Url(QStringLiteral("/list.xml"))});
        site.server->Fault(QStringLiteral("/list.xml"), QJsonObject{{"fault", "status"}, {"status", 404}});

        Conducted r(site);
        ASSERT_TRUE(WaitFor([&] { return r.Ended(); }));
        EXPECT_TRUE(r.started);
        EXPECT_EQ(ReadAll(res.savePath), "resource a");
        EXPECT_EQ(site.server->Count(QStringLiteral("/list.xml")), 1);
        EXPECT_EQ(second.Count(QStringLiteral("/list.xml")), 1);
        EXPECT_EQ(second.Count(QStringLiteral("/list.xml.sig")), signedList ? 1 : 0);
        EXPECT_EQ(site.server->Count(QStringLiteral("/list.xml.sig")), 0);
    }
}

// A mirror that holds another list than the one its signature is for is refused like any
// list that does not verify: the run fails with the check's box, nothing is fetched.
TEST(UpdateRunMirrors, AListFromASecondAddressMustVerifyWithTheSignatureFromThere)
{
    UpdateSite site;
    IsolatedEnv other;
    OperatorServer second(other.Path(QStringLiteral("www")));
    ASSERT_NE(second.Port(), 0);
    const UpdateFile client = site.Package(QStringLiteral("setup.sh"), "exit 0\n");
    const UpdateFile res = site.Resource(QStringLiteral("a.pak"), "resource a");
    site.WriteList(client, {res});
    const Ed25519Key key = *Ed25519Key::Generate();
    Sign(site, key);
    // The second address serves the list changed after signing, with the first's signature.
    other.WriteFile(QStringLiteral("www/list.xml"), ReadAll(site.www + QStringLiteral("/list.xml")) + "\n<!-- -->");
    other.WriteFile(QStringLiteral("www/list.xml.sig"), ReadAll(site.www + QStringLiteral("/list.xml.sig")));
    site.MarkInstalled(client);
    site.store.SetGameUpdateMirrors({second.Url(QStringLiteral("/list.xml"))});
    site.server->Fault(QStringLiteral("/list.xml"), QJsonObject{{"fault", "status"}, {"status", 500}});

    Conducted r(site);
    ASSERT_TRUE(WaitFor([&] { return r.Ended(); }));
    EXPECT_TRUE(r.failed);
    EXPECT_FALSE(r.started);
    EXPECT_EQ(second.Count(QStringLiteral("/list.xml.sig")), 1);
    EXPECT_EQ(site.server->Count(QStringLiteral("/list.xml.sig")), 0);
    EXPECT_EQ(site.server->Count(QStringLiteral("/r/a.pak")) + second.Count(QStringLiteral("/r/a.pak")), 0);
}
