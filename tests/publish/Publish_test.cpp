// The operator's tool as the operator runs it: a process, real files, the operator server.
#include <sys/stat.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "app/AppDatas.h"
#include "support/TestEnv.h"
#include "update/ListCheck.h"
#include "support/OperatorServer.h"
#include "update/UpdateList.h"
#include "util/Ed25519.h"
#include "util/Ed25519Key.h"

namespace {

struct Result {
    int code = -1;
    QString out, err;
};

Result Publish(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(LAUNCHER_PUBLISH), args);
    p.waitForFinished(120000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// A game's published tree: the package and two packs, with nested folders and a blank.
void WriteTree(const IsolatedEnv& env)
{
    env.WriteFile("site/client/setup.sh", "#!/bin/sh\nexit 0\n");
    env.WriteFile("site/res/first/b.txt", "bee\n");
    env.WriteFile("site/res/first/a/deep file.txt", "deep\n");
    env.WriteFile("site/res/maps/town.dat", QByteArray(100000, 'm'));
}

QStringList MakeArgs(const IsolatedEnv& env, const QString& out, const QString& url = "http://127.0.0.1/site/")
{
    return {"make", "--root", env.Path("site"), "--url", url, "--ver", "2.0", "--client", "client/setup.sh",
            "--pack", "first_packs=res/first", "--pack", "maps=res/maps", "--params", "Server=1", "--sha256",
            "-o", out};
}

} // namespace

TEST(Publish, KeygenMakeSignAndTheLauncherTakesTheList)
{
    IsolatedEnv env;
    WriteTree(env);
    const Result key = Publish({"keygen", env.Path("k.pem")});
    ASSERT_EQ(key.code, 0) << key.err.toStdString();
    const QRegularExpression line("^<UpdatePublicKey>([A-Za-z0-9+/=]{44})</UpdatePublicKey>\n$");
    const auto m = line.match(key.out);
    ASSERT_TRUE(m.hasMatch()) << key.out.toStdString();
    const QByteArray publicKey = *DecodeEd25519PublicKey(m.captured(1));
    struct stat st {};
    ASSERT_EQ(::stat(env.Path("k.pem").toUtf8().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const QByteArray pem = ReadAll(env.Path("k.pem"));
    EXPECT_TRUE(pem.startsWith("-----BEGIN PRIVATE KEY-----\n"));
    EXPECT_EQ(Publish({"keygen", env.Path("k.pem")}).code, 1) << "never over an existing key";
    EXPECT_EQ(ReadAll(env.Path("k.pem")), pem);

    ASSERT_EQ(Publish(MakeArgs(env, env.Path("a.xml"))).code, 0);
    ASSERT_EQ(Publish(MakeArgs(env, env.Path("b.xml"))).code, 0);
    const QByteArray made = ReadAll(env.Path("a.xml"));
    EXPECT_EQ(made, ReadAll(env.Path("b.xml"))) << "the same files give the same bytes";

    AppDatas store;
    store.m_strInstallPath = "/games/g/bin/game";
    const UpdateList list = ReadUpdateList(env.Path("a.xml"), false, store);
    EXPECT_EQ(list.url, "http://127.0.0.1/site/");
    EXPECT_EQ(list.client.file, "client/setup.sh");
    EXPECT_EQ(list.client.savePath, "/games/g/bin/");
    ASSERT_EQ(list.packs.size(), 2);
    ASSERT_EQ(list.packs[0].files.size(), 2);
    EXPECT_EQ(list.packs[0].files[0].file, "res/first/a/deep file.txt");
    EXPECT_EQ(list.packs[0].files[0].savePath, "/games/g/bin/a/deep file.txt");
    EXPECT_EQ(list.packs[0].files[0].md5, QCryptographicHash::hash("deep\n", QCryptographicHash::Md5).toHex());
    EXPECT_EQ(list.packs[0].files[0].size, 5);
    EXPECT_EQ(list.packs[1].files[0].size, 100000);
    EXPECT_EQ(list.packs[1].files[0].sha256.size(), 64);
    EXPECT_EQ(ReadListVersion(made)->serial, 1u);

    ASSERT_EQ(Publish(MakeArgs(env, env.Path("a.xml"))).code, 0);
    EXPECT_EQ(ReadListVersion(ReadAll(env.Path("a.xml")))->serial, 2u) << "one more than the list it replaces";

    ASSERT_EQ(Publish({"sign", "--key", env.Path("k.pem"), env.Path("a.xml")}).code, 0);
    const QByteArray sig = ReadAll(env.Path("a.xml.sig"));
    EXPECT_EQ(sig.size(), 64);
    EXPECT_EQ(CheckList(ReadAll(env.Path("a.xml")), sig, publicKey, 1, QDateTime::currentDateTimeUtc()).reason,
              ListVerdict::Accepted);

    // A key made by openssl serves the same, and openssl agrees with the signature.
    QProcess::execute("openssl", {"genpkey", "-algorithm", "ed25519", "-out", env.Path("o.pem")});
    ASSERT_EQ(Publish({"sign", "--key", env.Path("o.pem"), env.Path("b.xml")}).code, 0);
    EXPECT_EQ(QProcess::execute("openssl", {"pkeyutl", "-verify", "-rawin", "-inkey", env.Path("o.pem"), "-in",
                                            env.Path("b.xml"), "-sigfile", env.Path("b.xml.sig")}),
              0);
    EXPECT_EQ(Publish({"sign", "--key", env.Path("a.xml"), env.Path("b.xml")}).code, 1) << "not a key";
}

TEST(Publish, VerifyNamesEveryBadFile)
{
    IsolatedEnv env;
    WriteTree(env);
    OperatorServer server(env.Root());
    ASSERT_NE(server.Port(), 0);
    const QString url = server.Url("/site/");
    ASSERT_EQ(Publish({"keygen", env.Path("k.pem")}).code, 0);
    const QString publicKey =
        Publish({"keygen", env.Path("k2.pem")}).out.section('>', 1).section('<', 0, 0); // another key
    ASSERT_EQ(Publish(MakeArgs(env, env.Path("site/list.xml"), url)).code, 0);
    ASSERT_EQ(Publish({"sign", "--key", env.Path("k.pem"), env.Path("site/list.xml")}).code, 0);
    const QString key = QString::fromLatin1(
        Ed25519Key::FromPem(ReadAll(env.Path("k.pem")))->PublicKey().toBase64());

    Result good = Publish({"verify", url + "list.xml", "--key", key, "--deep"});
    EXPECT_EQ(good.code, 0) << good.out.toStdString() << good.err.toStdString();
    EXPECT_EQ(good.out, "");

    Result wrongKey = Publish({"verify", url + "list.xml", "--key", publicKey});
    EXPECT_EQ(wrongKey.code, 1);
    EXPECT_TRUE(wrongKey.out.startsWith(url + "list.xml.sig: the signature does not verify")) << wrongKey.out.toStdString();

    QFile::remove(env.Path("site/res/first/b.txt"));
    env.WriteFile("site/res/maps/town.dat", QByteArray(100000, 'M')); // same size, other bytes
    Result shallow = Publish({"verify", url + "list.xml"});
    EXPECT_EQ(shallow.code, 1);
    EXPECT_EQ(shallow.out, "res/first/b.txt: missing (HTTP 404)\n") << "same size passes without --deep";
    Result deep = Publish({"verify", url + "list.xml", "--deep"});
    EXPECT_EQ(deep.code, 1);
    const QStringList lines = deep.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << deep.out.toStdString();
    EXPECT_EQ(lines[0], "res/first/b.txt: missing (HTTP 404)");
    EXPECT_TRUE(lines[1].startsWith("res/maps/town.dat: wrong digest: md5 ")) << lines[1].toStdString();

    Result unreachable = Publish({"verify", "http://127.0.0.1:1/list.xml"});
    EXPECT_EQ(unreachable.code, 1);
    EXPECT_TRUE(unreachable.out.startsWith("http://127.0.0.1:1/list.xml: unreachable")) << unreachable.out.toStdString();
}

// Two packs holding the same relative file name one save path: make writes no list and
// names both files, as verify does for a published list (with different files the
// launcher would refuse the list; with the same one, it fetches it once).
TEST(Publish, OneSavePathListedTwiceIsReported)
{
    for (const bool same : {true, false}) {
        IsolatedEnv env;
        WriteTree(env);
        env.WriteFile("site/res/again/b.txt", same ? "bee\n" : "another bee\n");
        OperatorServer server(env.Root());
        ASSERT_NE(server.Port(), 0);
        const QString url = server.Url("/site/");
        QStringList args = MakeArgs(env, env.Path("site/list.xml"), url);
        args.insert(args.indexOf("--params"), "--pack");
        args.insert(args.indexOf("--params"), "more=res/again");
        const Result made = Publish(args);
        EXPECT_EQ(made.code, 1) << same;
        const QString line =
            QStringLiteral("%InstallPath%b.txt: listed 2 times (res/first/b.txt, res/again/b.txt): ");
        EXPECT_TRUE(made.out.startsWith(line)) << made.out.toStdString();
        EXPECT_EQ(made.out.count('\n'), 1) << made.out.toStdString();
        EXPECT_FALSE(QFile::exists(env.Path("site/list.xml")));

        // The list as an operator could still publish it by hand.
        const QByteArray digest =
            QCryptographicHash::hash(same ? "bee\n" : "another bee\n", QCryptographicHash::Md5).toHex();
        env.WriteFile("site/list.xml",
                      "<root><config url=\"" + url.toUtf8() +
                          "\" ver=\"1\" addtionalParams=\"\"/>"
                          "<client><res file=\"client/setup.sh\" size=\"18\" md5=\"" +
                          QCryptographicHash::hash("#!/bin/sh\nexit 0\n", QCryptographicHash::Md5).toHex() +
                          "\" savePath=\"%InstallPath%\"/></client><resources>"
                          "<p name=\"first_packs\"><res file=\"res/first/b.txt\" size=\"4\" md5=\"" +
                          QCryptographicHash::hash("bee\n", QCryptographicHash::Md5).toHex() +
                          "\" savePath=\"%InstallPath%b.txt\"/></p>"
                          "<p name=\"more\"><res file=\"res/again/b.txt\" size=\"" +
                          QByteArray::number(same ? 4 : 12) + "\" md5=\"" + digest +
                          "\" savePath=\"%InstallPath%b.txt\"/></p></resources></root>");
        const Result verified = Publish({"verify", url + "list.xml", "--deep"});
        EXPECT_EQ(verified.code, 1) << same;
        EXPECT_TRUE(verified.out.startsWith(line)) << verified.out.toStdString();
        EXPECT_EQ(verified.out.contains("the launcher's reader refuses this list"), !same)
            << verified.out.toStdString();
    }
}

TEST(Publish, CheckTheDemoDataFolderThenABrokenOne)
{
    IsolatedEnv env;
    QDir().mkpath(env.Path("demo/operator"));
    OperatorServer server(env.Path("demo/operator"));
    ASSERT_NE(server.Port(), 0);
    ASSERT_EQ(QProcess::execute("python3", {LAUNCHER_TOOLS_DIR "/make_demo.py", "--out", env.Path("demo"),
                                            "--base-url", server.Url("/")}),
              0);
    const QString data = env.Path("demo/L/data/XOLT");
    const Result good = Publish({"check", data});
    EXPECT_EQ(good.code, 0) << good.out.toStdString() << good.err.toStdString();
    EXPECT_EQ(server.Count("/login.html"), 1) << "the login page is fetched";

    QFile::remove(env.Path("demo/L/res/skin/close.png"));
    QByteArray skin = ReadAll(data + "/config.xml");
    skin.replace(server.Url("/home.html").toUtf8(), "home.html");
    env.WriteFile("demo/L/data/XOLT/config.xml", skin);
    const Result bad = Publish({"check", data});
    EXPECT_EQ(bad.code, 1);
    const QStringList lines = bad.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << bad.out.toStdString();
    EXPECT_EQ(lines[0], env.Path("demo/L/res/skin/close.png") + ": missing");
    EXPECT_EQ(lines[1], data + "/config.xml: the Home button's address \"home.html\" is not an http or https address");

    // A login page that redirects is kept hidden by the launcher: both addresses named.
    server.Fault("/login.html", QJsonObject{{"fault", "redirect"}, {"to", server.Url("/elsewhere.html")}});
    env.WriteFile("demo/L/data/XOLT/config.xml", ReadAll(data + "/config.xml").replace("\"home.html\"", "\"" + server.Url("/home.html").toUtf8() + "\""));
    QFile::copy(env.Path("demo/L/res/skin/min.png"), env.Path("demo/L/res/skin/close.png"));
    const Result redirected = Publish({"check", data});
    EXPECT_EQ(redirected.code, 1);
    EXPECT_TRUE(redirected.out.startsWith(server.Url("/login.html") + ": redirects (HTTP 302) to " + server.Url("/elsewhere.html")))
        << redirected.out.toStdString();

    env.WriteFile("demo/L/data/XOLT/game.xml", "<root><game><Name>n</Name></game></root>");
    const Result fatal = Publish({"check", data});
    EXPECT_EQ(fatal.code, 1);
    EXPECT_TRUE(fatal.out.startsWith(data + "/game.xml: the launcher refuses it")) << fatal.out.toStdString();
}

TEST(Publish, UsageErrors)
{
    for (const QStringList& args : {QStringList{}, QStringList{"sing"}, QStringList{"make", "--root", "x"},
                                    QStringList{"sign", "list.xml"}, QStringList{"verify"},
                                    QStringList{"keygen", "a", "b"}, QStringList{"check", "--deep", "d"}}) {
        const Result r = Publish(args);
        EXPECT_EQ(r.code, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains("usage: launcher-publish COMMAND")) << args.join(' ').toStdString();
    }
    const Result help = Publish({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_TRUE(help.out.contains("keygen KEYFILE"));
}
