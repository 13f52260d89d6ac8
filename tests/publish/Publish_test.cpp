// The operator's tool as the operator runs it: a process, real files, the operator server.
#include <sys/resource.h>
#include <sys/stat.h>

#include <iterator>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "app/AppDatas.h"
#include "platform/Folders.h"
#include "support/TestEnv.h"
#include "update/ChunkCutter.h"
#include "update/ChunkIndex.h"
#include "update/FileChunks.h"
#include "update/ListCheck.h"
#include "support/ChildProcess.h"
#include "support/OperatorServer.h"
#include "update/UpdateList.h"
#include "util/Ed25519.h"
#include "util/Ed25519Key.h"

namespace {

struct Result {
    int code = -1;
    QString out, err;
};

Result Publish(const QStringList& args, const QString& workingFolder = QString())
{
    QProcess p;
    if (!workingFolder.isEmpty())
        p.setWorkingDirectory(workingFolder);
    p.start(QStringLiteral(LAUNCHER_PUBLISH), args);
    p.waitForFinished(120000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// A game's published tree: the package and two packs, with nested folders.
void WriteTree(const IsolatedEnv& env)
{
    env.WriteFile("site/client/setup.sh", "#!/bin/sh\nexit 0\n");
    env.WriteFile("site/res/first/b.txt", "bee\n");
    env.WriteFile("site/res/first/a/deep-file.txt", "deep\n");
    env.WriteFile("site/res/maps/town.dat", QByteArray(100000, 'm'));
}

QStringList MakeArgs(const IsolatedEnv& env, const QString& out, const QString& url = "http://127.0.0.1/site/")
{
    return {"make", "--root", env.Path("site"), "--url", url, "--ver", "2.0", "--client", "client/setup.sh",
            "--pack", "first_packs=res/first", "--pack", "maps=res/maps", "--params", "Server=1", "--sha256",
            "--game-id", "g", "-o", out};
}

// The demo laid out by its generator, its operator folder served.
struct ServedDemo {
    ServedDemo()
        : made(QDir().mkpath(env.Path("demo/operator"))), server(env.Path("demo/operator"))
    {
        made = server.Port() != 0 &&
               QProcess::execute("python3", {LAUNCHER_TOOLS_DIR "/make_demo.py", "--out", env.Path("demo"),
                                             "--base-url", server.Url("/")}) == 0;
    }
    IsolatedEnv env;
    bool made;
    OperatorServer server;
};

// Fixed pseudo-random bytes, the same on every run.
QByteArray Noise(qsizetype size, quint32 seed)
{
    QByteArray out(size, Qt::Uninitialized);
    QRandomGenerator(seed).fillRange(reinterpret_cast<quint32*>(out.data()), size / 4);
    return out;
}

QByteArray Sha256Of(const QByteArray& bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex(); }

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
    store.SetInstallPath("/games/g/bin/game");
    const UpdateList list = ReadUpdateList(env.Path("a.xml"), false, store).value;
    EXPECT_EQ(list.url, "http://127.0.0.1/site/");
    EXPECT_EQ(list.client.file, "client/setup.sh");
    EXPECT_EQ(list.client.listedSavePath, "%PersistentDataPath%/g/") << "absolute before the first install";
    EXPECT_EQ(list.client.savePath, QString::fromStdU16String(platform::GetDataHome()) + "/g/");
    ASSERT_EQ(list.packs.size(), 2);
    ASSERT_EQ(list.packs[0].files.size(), 2);
    EXPECT_EQ(list.packs[0].files[0].file, "res/first/a/deep-file.txt");
    EXPECT_EQ(list.packs[0].files[0].savePath, "/games/g/bin/a/deep-file.txt");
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
                          "<client><res file=\"client/setup.sh\" size=\"17\" md5=\"" +
                          QCryptographicHash::hash("#!/bin/sh\nexit 0\n", QCryptographicHash::Md5).toHex() +
                          "\" savePath=\"%PersistentDataPath%/g/\"/></client><resources>"
                          "<p name=\"first_packs\"><res file=\"res/first/b.txt\" size=\"4\" md5=\"" +
                          QCryptographicHash::hash("bee\n", QCryptographicHash::Md5).toHex() +
                          "\" savePath=\"%InstallPath%b.txt\"/></p>"
                          "<p name=\"more\"><res file=\"res/again/b.txt\" size=\"" +
                          QByteArray::number(same ? 4 : 12) + "\" md5=\"" + digest +
                          "\" savePath=\"%InstallPath%b.txt\"/></p></resources></root>");
        const Result verified = Publish({"verify", url + "list.xml", "--deep"});
        EXPECT_EQ(verified.code, 1) << same;
        EXPECT_TRUE(verified.out.startsWith(line)) << verified.out.toStdString();
        // The clash's own line says what a launcher makes of it: one line, nothing more.
        EXPECT_EQ(verified.out.count('\n'), 1) << verified.out.toStdString();
    }
}

TEST(Publish, CheckTheDemoDataFolderThenABrokenOne)
{
    ServedDemo demo;
    ASSERT_TRUE(demo.made);
    const IsolatedEnv& env = demo.env;
    OperatorServer& server = demo.server;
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
                                    QStringList{"keygen", "a", "b"}, QStringList{"check", "--deep", "d"},
                                    QStringList{"diff", "old"}, QStringList{"diff", "--deep", "a", "b"},
                                    QStringList{"make", "--root", "r", "--url", "u", "--ver", "1", "--client", "c",
                                                "-o", "l", "--chunks-min-size", "8M"}}) {
        const Result r = Publish(args);
        EXPECT_EQ(r.code, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains("usage: launcher-publish COMMAND")) << args.join(' ').toStdString();
    }
    const Result help = Publish({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_TRUE(help.out.contains("keygen KEYFILE"));
}

// The README's form: a root relative to the folder the tool runs in, whichever it is.
TEST(Publish, MakeTakesARelativeRootFromAnyFolder)
{
    IsolatedEnv env;
    WriteTree(env);
    ASSERT_EQ(Publish(MakeArgs(env, env.Path("absolute.xml"))).code, 0);
    QDir().mkpath(env.Path("work/deeper"));
    for (const auto& [folder, root] : {std::pair{env.Root(), QString("site")}, std::pair{env.Path("work/deeper"), QString("../../site")}}) {
        QStringList args = MakeArgs(env, "relative.xml");
        args[args.indexOf("--root") + 1] = root;
        const Result r = Publish(args, folder);
        ASSERT_EQ(r.code, 0) << root.toStdString() << ": " << r.out.toStdString() << r.err.toStdString();
        EXPECT_EQ(ReadAll(folder + "/relative.xml"), ReadAll(env.Path("absolute.xml"))) << root.toStdString();
    }
}

// Files a launcher could not fetch from a static server, or that make would leave out
// unseen: one line each, exit 1, no list. Links are taken only when asked to follow them.
TEST(Publish, MakeRefusesNamesNoLauncherCanFetchAndLinks)
{
    IsolatedEnv env;
    WriteTree(env);
    env.WriteFile("outside/secret.txt", "not for the list");
    const struct {
        const char* name; // under site/res/first/
        const char* reason;
    } names[] = {
        {"a#b.txt", "\"#\" in the name: a launcher cuts the address there"},
        {"a?b.txt", "\"?\" in the name: a launcher cuts the address there"},
        {"%41.txt", "\"%\" in the name"},
        {"a b.txt", "a blank in the name"},
        {"地图.dat", "a character beyond ASCII in the name"},
        {"back\\slash.txt", "a backslash in the name"},
        {"tab\there.txt", "a control character in the name"},
    };
    for (const auto& n : names)
        env.WriteFile(QString("site/res/first/") + QString::fromUtf8(n.name), "x");
    // A name that is not UTF-8, and links to a file, to a folder and to nothing.
    ASSERT_EQ(QProcess::execute("sh", {"-c", "cd \"$0\" && printf x > \"$(printf 'site/res/first/bad\\377name')\"",
                                       env.Root()}),
              0);
    ASSERT_TRUE(QFile::link(env.Path("outside/secret.txt"), env.Path("site/res/first/file-link")));
    ASSERT_TRUE(QFile::link(env.Path("outside"), env.Path("site/res/first/folder-link")));
    ASSERT_TRUE(QFile::link(env.Path("nowhere"), env.Path("site/res/first/dangling")));

    const QString list = env.Path("list.xml");
    const Result r = Publish(MakeArgs(env, list));
    EXPECT_EQ(r.code, 1);
    EXPECT_FALSE(QFile::exists(list)) << "no list with files left out";
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    const QString first = env.Path("site/res/first/");
    for (const auto& n : names) {
        const QString prefix = first + QString::fromUtf8(n.name) + ": " + QString::fromUtf8(n.reason);
        EXPECT_EQ(lines.filter(prefix).size(), 1) << n.name << "\n" << r.out.toStdString();
    }
    EXPECT_TRUE(lines.contains(first + "bad\\xFFname: its name is not UTF-8: a launcher cannot ask for it"))
        << r.out.toStdString();
    EXPECT_TRUE(lines.contains(first + "file-link: a link: not followed without --follow-links")) << r.out.toStdString();
    EXPECT_TRUE(lines.contains(first + "folder-link: a link: not followed without --follow-links"));
    EXPECT_TRUE(lines.contains(first + "dangling: a link: not followed without --follow-links"));
    EXPECT_EQ(lines.size(), int(std::size(names)) + 4) << r.out.toStdString();

    // Asked to follow links, make lists what they lead to; the rest stays refused.
    for (const auto& n : names)
        QFile::remove(first + QString::fromUtf8(n.name));
    QProcess::execute("sh", {"-c", "rm -f " + first + "bad*"});
    QFile::remove(first + "dangling");
    ASSERT_TRUE(QFile::link(env.Path("site/res"), first + "a/loop"));
    QStringList follow = MakeArgs(env, list);
    follow << "--follow-links";
    const Result looped = Publish(follow);
    EXPECT_EQ(looped.code, 1);
    EXPECT_EQ(looped.out.toStdString(), (first + "a/loop/first: a link back to a folder above it\n").toStdString());
    QFile::remove(first + "a/loop");
    const Result followed = Publish(follow);
    ASSERT_EQ(followed.code, 0) << followed.out.toStdString();
    AppDatas store;
    store.SetInstallPath("/g/game");
    const UpdateList made = ReadUpdateList(list, false, store).value;
    QStringList files;
    for (const UpdateFile& f : made.packs[0].files)
        files << f.file;
    EXPECT_EQ(files, QStringList({"res/first/a/deep-file.txt", "res/first/b.txt", "res/first/file-link",
                                  "res/first/folder-link/secret.txt"}));
}

// Every name make takes is fetched, the launcher's way, from a standard static server.
TEST(Publish, NamesMakeTakesAreServedByAStaticServer)
{
    IsolatedEnv env;
    WriteTree(env);
    for (const char* name : {"a+b.txt", "x;y.txt", "p(1).txt", "q'r.txt", "a=b&c.txt", "at@.txt", "c,m.txt",
                             "br[1].txt", "cu{1}.txt", "ti~.txt", "ex!.txt", "d$.txt", ".hidden"})
        env.WriteFile(QString("site/res/first/") + name, name);
    ChildProcess server("python3", {"-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory",
                                    env.Root().toStdString()});
    std::string line;
    ASSERT_TRUE(server.ReadLine(line, 10000)) << "python3 -m http.server";
    const QRegularExpressionMatch port = QRegularExpression(" port (\\d+) ").match(QString::fromStdString(line));
    ASSERT_TRUE(port.hasMatch()) << line;
    const QString url = "http://127.0.0.1:" + port.captured(1) + "/site/";
    ASSERT_EQ(Publish(MakeArgs(env, env.Path("site/list.xml"), url)).code, 0);
    const Result r = Publish({"verify", url + "list.xml", "--deep"});
    EXPECT_EQ(r.code, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("17 files, 0 with problems")) << r.err.toStdString();
}

// The signature and the list are written beside their place and moved over it: a link
// there is replaced, and what it led to stays as it was.
TEST(Publish, SignAndMakeReplaceALinkAtTheirOutput)
{
    IsolatedEnv env;
    WriteTree(env);
    ASSERT_EQ(Publish({"keygen", env.Path("k.pem")}).code, 0);
    ASSERT_EQ(Publish(MakeArgs(env, env.Path("site/list.xml"))).code, 0);
    const struct {
        const char* what;
        const char* path; // where the command writes
        QStringList args;
    } cases[] = {
        {"sign", "site/list.xml.sig", {"sign", "--key", env.Path("k.pem"), env.Path("site/list.xml")}},
        {"make -o", "site/list.xml", MakeArgs(env, env.Path("site/list.xml")) << "--serial" << "5"},
    };
    for (const auto& c : cases) {
        const QString victim = env.WriteFile(QString("victim-of-") + c.what, "the link's target");
        QFile::remove(env.Path(c.path));
        ASSERT_TRUE(QFile::link(victim, env.Path(c.path)));
        const Result r = Publish(c.args);
        EXPECT_EQ(r.code, 0) << c.what << ": " << r.out.toStdString();
        EXPECT_EQ(ReadAll(victim), "the link's target") << c.what;
        const QFileInfo written(env.Path(c.path));
        EXPECT_FALSE(written.isSymLink()) << c.what;
        EXPECT_TRUE(written.isFile()) << c.what;
        EXPECT_TRUE(written.permissions() & QFileDevice::ReadOther) << c.what << ": a published file is readable";
    }
    EXPECT_EQ(ReadAll(env.Path("site/list.xml.sig")).size(), 64);
    EXPECT_TRUE(ReadAll(env.Path("site/list.xml")).startsWith("<?xml"));
}

// Answers that never end, or are far too long, cost verify neither memory nor time: each is
// one line and exit 1. Nothing it reads grows past the launcher's bounds.
TEST(Publish, VerifyIsBoundedAgainstEndlessAnswers)
{
    IsolatedEnv env;
    WriteTree(env);
    OperatorServer server(env.Root());
    ASSERT_NE(server.Port(), 0);
    const QString url = server.Url("/site/");
    ASSERT_EQ(Publish(MakeArgs(env, env.Path("site/list.xml"), url)).code, 0);
    ASSERT_EQ(Publish({"keygen", env.Path("k.pem")}).code, 0);
    ASSERT_EQ(Publish({"sign", "--key", env.Path("k.pem"), env.Path("site/list.xml")}).code, 0);
    const QString key = QString::fromLatin1(Ed25519Key::FromPem(ReadAll(env.Path("k.pem")))->PublicKey().toBase64());

    const struct {
        const char* what;
        const char* target;
        QJsonObject fault; // none: the file as it is
        QStringList extra;
        QString line;
    } cases[] = {
        {"an endless chunked list", "/site/list.xml", {{"fault", "endless"}}, {},
         url + "list.xml: longer than 67108864 bytes, the most a launcher takes\n"},
        {"a list announcing 10 GB", "/site/list.xml", {{"fault", "endless"}, {"length", 10737418240.0}}, {},
         url + "list.xml: longer than 67108864 bytes, the most a launcher takes\n"},
        {"an endless chunked signature", "/site/list.xml.sig", {{"fault", "endless"}}, {"--key", key},
         url + "list.xml.sig: longer than 4096 bytes, the most a launcher takes\n"},
        {"an endless file", "/site/res/maps/town.dat", {{"fault", "endless"}}, {},
         "res/maps/town.dat: wrong size: more than the listed 100000 bytes\n"},
        {"an endless file, read through", "/site/res/maps/town.dat", {{"fault", "endless"}}, {"--deep"},
         "res/maps/town.dat: wrong size: more than the listed 100000 bytes\n"},
        {"a file announcing 10 GB, read through", "/site/res/maps/town.dat",
         {{"fault", "endless"}, {"length", 10737418240.0}}, {"--deep"},
         "res/maps/town.dat: wrong size: 10737418240 bytes, listed 100000\n"},
    };
    for (const auto& c : cases) {
        server.Reset();
        server.Fault(c.target, c.fault);
        const Result r = Publish(QStringList{"verify", url + "list.xml"} + c.extra);
        EXPECT_EQ(r.code, 1) << c.what << ": " << r.err.toStdString();
        EXPECT_EQ(r.out.toStdString(), c.line.toStdString()) << c.what;
        EXPECT_LE(server.Sent(c.target), 4 * kMaxUpdateListBytes) << c.what << ": stopped reading";
    }
    // A signature file that is merely too long is refused too.
    env.WriteFile("site/list.xml.sig", QByteArray(1 << 20, 'A'));
    server.Reset();
    const Result longSig = Publish({"verify", url + "list.xml", "--key", key});
    EXPECT_EQ(longSig.code, 1);
    EXPECT_EQ(longSig.out.toStdString(), (url + "list.xml.sig: longer than 4096 bytes, the most a launcher takes\n").toStdString());

    rusage children {};
    ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &children), 0);
    EXPECT_LT(children.ru_maxrss, 400 * 1024) << "KiB at the peak of any finished child";
}

// A save path that is not absolute for a player who has never installed the game would put
// the game into the folder the launcher was started from: verify and check name the entry.
TEST(Publish, VerifyAndCheckNameSavePathsNotAbsoluteForANewPlayer)
{
    ServedDemo demo;
    ASSERT_TRUE(demo.made);
    const IsolatedEnv& env = demo.env;
    OperatorServer& server = demo.server;
    const QString data = env.Path("demo/L/data/XOLT");
    const QString listPath = env.Path("demo/operator/list.xml");
    const QByteArray demoList = ReadAll(listPath);
    const QRegularExpression resource(R"re(savePath="%InstallPath%([^"]*)")re");
    const QString someResource = resource.match(QString::fromUtf8(demoList)).captured(1);
    ASSERT_FALSE(someResource.isEmpty()) << demoList.toStdString();

    // The demo's list is good; its game.xml asks for it with a query.
    QByteArray game = ReadAll(data + "/game.xml");
    game.replace(server.Url("/list.xml").toUtf8(), server.Url("/list.xml?v=2").toUtf8());
    ASSERT_TRUE(game.contains("list.xml?v=2")) << game.toStdString();
    env.WriteFile("demo/L/data/XOLT/game.xml", game);
    const Result good = Publish({"check", data});
    EXPECT_EQ(good.code, 0) << good.out.toStdString() << good.err.toStdString();
    EXPECT_TRUE(good.err.contains("signed lists: the signature is fetched from " + server.Url("/list.xml.sig?v=2")))
        << good.err.toStdString();
    EXPECT_EQ(server.Count("/list.xml.sig"), 1);

    // The client saved under %InstallPath% (empty before the first install), a resource by
    // a relative path.
    QByteArray bad = demoList;
    bad.replace("savePath=\"%PersistentDataPath%/XOLT-demo/\"", "savePath=\"%InstallPath%\"");
    bad.replace(QString("savePath=\"%InstallPath%" + someResource + "\"").toUtf8(),
                QString("savePath=\"" + someResource + "\"").toUtf8());
    env.WriteFile("demo/operator/list.xml", bad);
    ASSERT_EQ(Publish({"sign", "--key", env.Path("demo/keys/list-key.pem"), listPath}).code, 0);
    const QString clientLine = R"(client/client_setup.sh: save path "%InstallPath%" for a new player (""): not an absolute path)";
    const Result checked = Publish({"check", data});
    EXPECT_EQ(checked.code, 1);
    QStringList lines = checked.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << checked.out.toStdString();
    EXPECT_TRUE(lines[0].startsWith(clientLine)) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains(QString(": save path \"%1\" for a new player").arg(someResource))) << lines[1].toStdString();

    const Result verified = Publish({"verify", server.Url("/list.xml")});
    EXPECT_EQ(verified.code, 1);
    EXPECT_EQ(verified.out.toStdString(), checked.out.toStdString());
}

// What a launcher makes of the published list, named alike by check and verify: a save
// path listed twice (the list is refused), and an MD5 in upper case (received, since it
// matches in either case, but never found current, so fetched on every start).
TEST(Publish, CheckAndVerifyNameSavePathsListedTwiceAndUpperCaseDigests)
{
    ServedDemo demo;
    ASSERT_TRUE(demo.made);
    const IsolatedEnv& env = demo.env;
    OperatorServer& server = demo.server;
    const QString data = env.Path("demo/L/data/XOLT");
    const QString listPath = env.Path("demo/operator/list.xml");
    const QByteArray demoList = ReadAll(listPath);
    const QByteArray hello = "savePath=\"%InstallPath%res/first/hello.txt\"";
    const QByteArray map = "savePath=\"%InstallPath%res/maps/town map.dat\"";
    const QRegularExpression helloMd5(R"re(file="res/first/hello.txt" size="\d+" md5="([0-9a-f]{32})")re");
    const QString md5 = helloMd5.match(QString::fromUtf8(demoList)).captured(1);
    ASSERT_TRUE(demoList.contains(hello) && demoList.contains(map) && !md5.isEmpty()) << demoList.toStdString();

    const struct {
        QByteArray from, to;
        QString line;
    } cases[] = {
        {map, hello,
         "%InstallPath%res/first/hello.txt: listed 2 times (res/first/hello.txt, res/maps/town map.dat): "},
        {md5.toUtf8(), md5.toUpper().toUtf8(),
         "res/first/hello.txt: md5 \"" + md5.toUpper() + "\" has upper-case digits: fetched on every start\n"},
    };
    for (const auto& c : cases) {
        env.WriteFile("demo/operator/list.xml", QByteArray(demoList).replace(c.from, c.to));
        ASSERT_EQ(Publish({"sign", "--key", env.Path("demo/keys/list-key.pem"), listPath}).code, 0);
        const Result checked = Publish({"check", data});
        EXPECT_EQ(checked.code, 1) << c.line.toStdString();
        EXPECT_TRUE(checked.out.startsWith(c.line)) << checked.out.toStdString();
        EXPECT_EQ(checked.out.count('\n'), 1) << checked.out.toStdString();
        for (const QStringList& verify : {QStringList{"verify", server.Url("/list.xml")},
                                          QStringList{"verify", server.Url("/list.xml"), "--deep"}}) {
            const Result verified = Publish(verify);
            EXPECT_EQ(verified.code, 1);
            EXPECT_EQ(verified.out.toStdString(), checked.out.toStdString()) << verify.join(' ').toStdString();
        }
    }
}

// An existing key is never replaced: keygen over it points to pubkey, which prints the line
// keygen printed when it made the key; keys of openssl serve the same.
TEST(Publish, KeygenKeepsAKeyAndPubkeyPrintsItsLine)
{
    IsolatedEnv env;
    const Result made = Publish({"keygen", env.Path("k.pem")});
    ASSERT_EQ(made.code, 0) << made.err.toStdString();
    const QByteArray pem = ReadAll(env.Path("k.pem"));
    env.WriteFile("not-a-key.txt", "hello\n");

    const Result again = Publish({"keygen", env.Path("k.pem")});
    EXPECT_EQ(again.code, 1);
    EXPECT_EQ(again.out.toStdString(), (env.Path("k.pem") + ": is a key already; it is kept. Use it: `launcher-publish "
                                                            "pubkey " + env.Path("k.pem") + "` prints its UpdatePublicKey line\n")
                                           .toStdString());
    EXPECT_EQ(ReadAll(env.Path("k.pem")), pem);
    const Result other = Publish({"keygen", env.Path("not-a-key.txt")});
    EXPECT_EQ(other.code, 1);
    EXPECT_EQ(other.out, env.Path("not-a-key.txt") + ": exists already and is no Ed25519 private key; it is kept\n");
    EXPECT_EQ(ReadAll(env.Path("not-a-key.txt")), "hello\n");

    const Result line = Publish({"pubkey", env.Path("k.pem")});
    EXPECT_EQ(line.code, 0) << line.err.toStdString();
    EXPECT_EQ(line.out, made.out);

    ASSERT_EQ(QProcess::execute("openssl", {"genpkey", "-algorithm", "ed25519", "-out", env.Path("o.pem")}), 0);
    QProcess openssl;
    openssl.start("openssl", {"pkey", "-in", env.Path("o.pem"), "-pubout", "-outform", "DER"});
    ASSERT_TRUE(openssl.waitForFinished());
    const QByteArray raw = openssl.readAllStandardOutput().right(32); // the DER ends in the 32 key bytes
    EXPECT_EQ(Publish({"pubkey", env.Path("o.pem")}).out,
              "<UpdatePublicKey>" + QString::fromLatin1(raw.toBase64()) + "</UpdatePublicKey>\n");

    struct Case {
        QString path;
        const char* reason;
    } bad[] = {{env.Path("none.pem"), "cannot be read"}, {env.Path("not-a-key.txt"), "not an Ed25519 private key in PEM"}};
    for (const Case& c : bad) {
        const Result r = Publish({"pubkey", c.path});
        EXPECT_EQ(r.code, 1) << c.reason;
        EXPECT_EQ(r.out, c.path + ": " + c.reason + "\n");
    }
    EXPECT_EQ(Publish({"pubkey"}).code, 2);
    EXPECT_EQ(Publish({"pubkey", "a", "b"}).code, 2);
}

// make writes an index beside each large file and names it on the entry; diff then counts
// what a player at the old version downloads, against an old folder and against an old list.
TEST(Publish, ChunkIndexesAndThePatchSize)
{
    IsolatedEnv env;
    WriteTree(env);
    const QByteArray big = Noise(6 << 20, 1);
    env.WriteFile("site/res/maps/big.pak", big);
    const QStringList make = MakeArgs(env, env.Path("site/list.xml")) + QStringList{"--chunks-min-size", "100001"};
    ASSERT_EQ(Publish(make).code, 0);
    AppDatas store;
    UpdateList list = ReadUpdateList(env.Path("site/list.xml"), false, store).value;
    ASSERT_EQ(list.packs[1].files.size(), 2);
    const UpdateFile listed = list.packs[1].files[0];
    ASSERT_EQ(listed.file, "res/maps/big.pak");
    const QByteArray index = ReadAll(env.Path("site/res/maps/big.pak.chunks"));
    EXPECT_EQ(listed.chunks, Sha256Of(index));
    EXPECT_GE(ReadChunkIndex(index, big.size()).value().size(), 3u);
    EXPECT_EQ(ReadChunkIndex(index, big.size()),
              CutFileChunks(env.Path("site/res/maps/big.pak"), nullptr, BlockLengthFor(big.size())))
        << "the launcher cuts its copy as make cut the file";
    EXPECT_TRUE(index.startsWith("launcher-chunks 2\n"));
    EXPECT_TRUE(list.packs[1].files[1].chunks.isEmpty()) << "town.dat: 100000 bytes, below the setting";
    EXPECT_FALSE(QFile::exists(env.Path("site/res/maps/town.dat.chunks")));

    // Made again over its own indexes: they are not listed, and the list stays as it was.
    const QByteArray made = ReadAll(env.Path("site/list.xml"));
    ASSERT_EQ(Publish(make + QStringList{"--serial", "1"}).code, 0);
    EXPECT_EQ(ReadAll(env.Path("site/list.xml")), made);

    // A file of the game that happens to bear the index's name is never overwritten.
    env.WriteFile("site/res/first/b.txt", QByteArray(200000, 'b'));
    env.WriteFile("site/res/first/b.txt.chunks", "the game's own data");
    const Result clash = Publish(make);
    EXPECT_EQ(clash.code, 1);
    EXPECT_EQ(clash.out, env.Path("site/res/first/b.txt.chunks") + ": is not a chunk index; make would replace it (rename it)\n");
    EXPECT_EQ(ReadAll(env.Path("site/res/first/b.txt.chunks")), "the game's own data");
    QFile::remove(env.Path("site/res/first/b.txt.chunks"));
    env.WriteFile("site/res/first/b.txt", "bee\n");
    ASSERT_EQ(Publish(make + QStringList{"--serial", "1"}).code, 0);

    // The new version: 1000 bytes of big.pak rewritten in the middle, b.txt changed, a file added.
    ASSERT_EQ(QProcess::execute("cp", {"-r", env.Path("site"), env.Path("old")}), 0);
    QByteArray edited = big;
    edited.replace(3 << 20, 1000, Noise(1000, 2));
    env.WriteFile("site/res/maps/big.pak", edited);
    env.WriteFile("site/res/first/b.txt", "bees\n");
    env.WriteFile("site/res/first/new.txt", "new\n");
    ASSERT_EQ(Publish(make).code, 0);
    const qint64 newIndex = QFileInfo(env.Path("site/res/maps/big.pak.chunks")).size();

    QString bigFigure;
    for (const QString& old : {env.Path("old"), env.Path("old/list.xml")}) {
        const Result diff = Publish({"diff", old, env.Path("site/list.xml")});
        EXPECT_EQ(diff.code, 0) << diff.out.toStdString() << diff.err.toStdString();
        const QStringList lines = diff.out.split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 4) << diff.out.toStdString();
        EXPECT_EQ(lines[0], "res/first/b.txt: 5 bytes (100.00 %), whole file 5 (no index: whole file)");
        EXPECT_EQ(lines[1], "res/first/new.txt: 4 bytes (100.00 %), whole file 4 (new file)");
        const QRegularExpression bigLine("^res/maps/big\\.pak: (\\d+) bytes \\(.* %\\), whole file 6291456 "
                                         "\\(index (\\d+) bytes, 1 range\\)$");
        const auto m = bigLine.match(lines[2]);
        ASSERT_TRUE(m.hasMatch()) << lines[2].toStdString();
        EXPECT_EQ(m.captured(2).toLongLong(), newIndex);
        const qint64 fetched = m.captured(1).toLongLong();
        EXPECT_GT(fetched, newIndex + 1000);
        EXPECT_LE(fetched, newIndex + 2 * BlockLengthFor(edited.size())) << "at most the two blocks around the edit";
        EXPECT_TRUE(bigFigure.isEmpty() || bigFigure == lines[2]) << "the same from the folder and from the list";
        bigFigure = lines[2];
        EXPECT_EQ(lines[3], QStringLiteral("total: %1 bytes (%2 %), whole files 6291465, 3 of 6 files changed")
                                .arg(fetched + 9)
                                .arg(100.0 * double(fetched + 9) / 6291465.0, 0, 'f', 2));
    }

    // With an old list, its index stands for the old file, whose blocks are then not known:
    // the chunks around the edit are counted whole. A folder without the file has none.
    QFile::remove(env.Path("old/res/maps/big.pak"));
    const QString chunksOnly = Publish({"diff", env.Path("old/list.xml"), env.Path("site/list.xml")}).out;
    const QRegularExpression chunksLine("\nres/maps/big\\.pak: (\\d+) bytes \\(.* %\\), whole file 6291456 \\(index \\d+ "
                                        "bytes, 1 range, whole chunks: the old file is not here to compare blocks\\)\n");
    const auto whole = chunksLine.match(chunksOnly);
    ASSERT_TRUE(whole.hasMatch()) << chunksOnly.toStdString();
    EXPECT_GT(whole.captured(1).toLongLong(), newIndex + kChunkMin);
    EXPECT_LT(whole.captured(1).toLongLong(), newIndex + 2 * kChunkMax) << "at most the two chunks around the edit";
    EXPECT_TRUE(Publish({"diff", env.Path("old"), env.Path("site/list.xml")})
                    .out.contains("res/maps/big.pak: 6291456 bytes (100.00 %), whole file 6291456 (new file)\n"));

    // An index that is not the listed one is named, and its file counted whole.
    QByteArray tampered = ReadAll(env.Path("site/res/maps/big.pak.chunks"));
    tampered[tampered.size() - 2] = tampered.endsWith("0\n") ? '1' : '0';
    env.WriteFile("site/res/maps/big.pak.chunks", tampered);
    const Result bad = Publish({"diff", env.Path("old/list.xml"), env.Path("site/list.xml")});
    EXPECT_EQ(bad.code, 1);
    EXPECT_TRUE(bad.out.contains("res/maps/big.pak: 6291456 bytes (100.00 %), whole file 6291456 (bad index: whole file)\n"))
        << bad.out.toStdString();
    const QString chunks = ReadUpdateList(env.Path("site/list.xml"), false, store).value.packs[1].files[0].chunks;
    EXPECT_TRUE(bad.out.endsWith(env.Path("site/res/maps/big.pak.chunks") + ": missing or not the one listed (chunks=\"" +
                                 chunks + "\")\n"))
        << bad.out.toStdString();
    EXPECT_EQ(Publish({"diff", env.Path("nowhere"), env.Path("site/list.xml")}).code, 1);

    // The client package gets its index as a resource does, once it is large enough.
    ASSERT_EQ(Publish(MakeArgs(env, env.Path("site/list.xml")) + QStringList{"--chunks-min-size", "17"}).code, 0);
    const UpdateFile client = ReadUpdateList(env.Path("site/list.xml"), false, store).value.client;
    ASSERT_EQ(client.size, 17);
    EXPECT_EQ(client.chunks, Sha256Of(ReadAll(env.Path("site/client/setup.sh.chunks"))));
}

// Each listed chunk index fetched as a launcher fetches it: one that is missing, too long,
// not the listed one or not readable is named by check and verify alike, one line each.
TEST(Publish, CheckAndVerifyNameChunkIndexesALauncherCannotUse)
{
    ServedDemo demo;
    ASSERT_TRUE(demo.made);
    const IsolatedEnv& env = demo.env;
    OperatorServer& server = demo.server;
    const QString data = env.Path("demo/L/data/XOLT");
    const QString listPath = env.Path("demo/operator/list.xml");
    const QString package = env.Path("demo/operator/client/client_setup.sh");
    const QString indexPath = package + ".chunks";
    // The package's entry, and it without whatever index it may list already.
    const QRegularExpression entry(R"re(<res file="client/client_setup\.sh" size="(\d+)"[^>]*?/>)re");
    const QByteArray demoList = ReadAll(listPath);
    const auto m = entry.match(QString::fromUtf8(demoList));
    ASSERT_TRUE(m.hasMatch()) << demoList.toStdString();
    const QString bare = m.captured(0).remove(QRegularExpression(R"re( chunks="[^"]*")re")).chopped(2);
    const QByteArray good = WriteChunkIndex(m.captured(1).toLongLong(), CutFileChunks(package).value());
    const QByteArray badForm = "launcher-chunks 1\ncut gear 1 2 3\n";
    const QString tail = ": players fetch the whole file";

    const struct {
        const char* what;
        std::optional<QByteArray> served; // none: no index on the server
        QByteArray listed;                // the bytes whose SHA-256 the entry lists
        QJsonObject fault;
        QString line; // empty: nothing to report
    } cases[] = {
        {"good", good, good, {}, {}},
        {"missing", std::nullopt, good, {}, "missing (HTTP 404)" + tail},
        {"not the listed one", good, good + "\n", {},
         "not the listed index: sha256 " + Sha256Of(good) + ", listed chunks=\"" + Sha256Of(good + "\n") + "\"" + tail},
        {"refused by the reader", badForm, badForm, {}, "the launcher refuses it ("},
        {"longer than a launcher takes", good, good, {{"fault", "endless"}, {"length", 10737418240.0}},
         "longer than 67108864 bytes, the most a launcher takes" + tail},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QString list = QString::fromUtf8(demoList);
        list.replace(m.capturedStart(), m.capturedLength(), bare + " chunks=\"" + Sha256Of(c.listed) + "\"/>");
        env.WriteFile("demo/operator/list.xml", list.toUtf8());
        ASSERT_EQ(Publish({"sign", "--key", env.Path("demo/keys/list-key.pem"), listPath}).code, 0);
        QFile::remove(indexPath);
        if (c.served)
            env.WriteFile("demo/operator/client/client_setup.sh.chunks", *c.served);
        server.Reset();
        if (!c.fault.isEmpty())
            server.Fault("/client/client_setup.sh.chunks", c.fault);

        const Result checked = Publish({"check", data});
        const Result verified = Publish({"verify", server.Url("/list.xml")});
        if (c.line.isEmpty()) {
            EXPECT_EQ(checked.code, 0) << checked.out.toStdString();
            EXPECT_EQ(checked.out, "");
        } else {
            EXPECT_EQ(checked.code, 1);
            EXPECT_TRUE(checked.out.startsWith("client/client_setup.sh.chunks: " + c.line)) << checked.out.toStdString();
            EXPECT_EQ(checked.out.count('\n'), 1) << checked.out.toStdString();
        }
        EXPECT_EQ(verified.code, checked.code);
        EXPECT_EQ(verified.out.toStdString(), checked.out.toStdString());
        EXPECT_LE(server.Sent("/client/client_setup.sh.chunks"), 4 * kMaxChunkIndexBytes) << "stopped reading";
    }
}

// The demo's generator indexes its large files with this tool; between its first version
// and a patch of it, diff counts only the changed parts of the large files.
TEST(Publish, DiffBetweenTheDemosVersionsCountsOnlyWhatChanged)
{
    IsolatedEnv env;
    // Both versions are laid out at once: each takes seconds, mostly for the skin.
    const QStringList common{"--base-url", "http://127.0.0.1:1/", "--client-mib", "12", "--large-mib", "12",
                             "--publish-tool", LAUNCHER_PUBLISH};
    QProcess first, next;
    first.start("python3", QStringList{LAUNCHER_TOOLS_DIR "/make_demo.py", "--out", env.Path("v1")} + common);
    next.start("python3", QStringList{LAUNCHER_TOOLS_DIR "/make_demo.py", "--out", env.Path("v2"), "--version",
                                      "1.0.1", "--patch"} +
                              common);
    for (QProcess* p : {&first, &next}) {
        ASSERT_TRUE(p->waitForFinished(120000));
        ASSERT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    }

    // The large files' entries name the indexes beside them; the small ones have none.
    AppDatas store;
    const UpdateList list = ReadUpdateList(env.Path("v2/operator/list.xml"), false, store).value;
    EXPECT_EQ(list.client.chunks, Sha256Of(ReadAll(env.Path("v2/operator/client/client_setup.sh.chunks"))));
    int indexed = 0;
    for (const ResourcePack& pack : list.packs) {
        for (const UpdateFile& f : pack.files) {
            const QString index = env.Path("v2/operator/" + f.file + ".chunks");
            if (f.size >= 8 << 20) {
                ++indexed;
                EXPECT_EQ(f.chunks, Sha256Of(ReadAll(index))) << f.file.toStdString();
            } else {
                EXPECT_TRUE(f.chunks.isEmpty()) << f.file.toStdString();
                EXPECT_FALSE(QFile::exists(index)) << f.file.toStdString();
            }
        }
    }
    EXPECT_EQ(indexed, 1) << "the large resource";

    const Result diff = Publish({"diff", env.Path("v1/operator"), env.Path("v2/operator/list.xml")});
    ASSERT_EQ(diff.code, 0) << diff.out.toStdString() << diff.err.toStdString();
    const QRegularExpression large("^(client/client_setup\\.sh|res/maps/world\\.pak): (\\d+) bytes \\(.*\\), "
                                   "whole file (\\d+) \\(index \\d+ bytes, \\d+ ranges?\\)$",
                                   QRegularExpression::MultilineOption);
    int seen = 0;
    for (auto it = large.globalMatch(diff.out); it.hasNext(); ++seen) {
        const auto m = it.next();
        EXPECT_GT(m.captured(2).toLongLong(), 0) << m.captured(1).toStdString() << ": a patch changes it";
        EXPECT_LT(m.captured(2).toLongLong(), m.captured(3).toLongLong())
            << m.captured(1).toStdString() << ": the unchanged parts are reused";
    }
    EXPECT_EQ(seen, 2) << diff.out.toStdString();
    const QRegularExpression total("^total: (\\d+) bytes \\(.*\\), whole files (\\d+), (\\d+) of \\d+ files changed$",
                                   QRegularExpression::MultilineOption);
    const auto t = total.match(diff.out);
    ASSERT_TRUE(t.hasMatch()) << diff.out.toStdString();
    EXPECT_LT(t.captured(1).toLongLong(), t.captured(2).toLongLong());
    EXPECT_EQ(t.captured(3).toInt(), 3) << "the package, the large resource and the first pack's file";
    EXPECT_TRUE(Publish({"diff", env.Path("v2/operator"), env.Path("v2/operator/list.xml")})
                    .out.startsWith("total: 0 bytes"))
        << "a player at the version has nothing to fetch";
}
