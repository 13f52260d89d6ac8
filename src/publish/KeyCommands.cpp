// keygen, pubkey and sign.

#include <QFile>
#include <QSaveFile>

#include "publish/Args.h"
#include "publish/Commands.h"
#include "publish/Findings.h"
#include "util/Ed25519Key.h"

namespace {

// An empty file reads as true with empty bytes. After a false, bytes may hold part of the file and
// must not be used.
bool ReadWhole(const QString& path, QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bytes = file.readAll();
    // readAll() has no failure result of its own, so a read that broke off shows only in the
    // file's error state.
    return file.error() == QFileDevice::NoError;
}

// The whole element with the key in Base64, ready for the launcher's game XML; keygen and pubkey
// share it, so both print the same line for one key.
QString PublicKeyLine(const Ed25519Key& key)
{
    return QStringLiteral("<UpdatePublicKey>%1</UpdatePublicKey>").arg(QString::fromLatin1(key.PublicKey().toBase64()));
}

// Why keygen keeps a file that is there: a key of ours, one to use; anything else, one to look at.
QString WhyKept(const QString& path)
{
    QByteArray pem;
    if (ReadWhole(path, pem) && Ed25519Key::FromPem(pem))
        return QStringLiteral("is a key already; it is kept. Use it: `launcher-publish pubkey %1` prints its "
                              "UpdatePublicKey line")
            .arg(path);
    return QStringLiteral("exists already and is no Ed25519 private key; it is kept");
}

} // namespace

int RunKeygen(const QStringList& argList)
{
    const Args args = ParseArgs(argList, {}, {});
    if (!args.error.isEmpty() || args.plain.size() != 1)
        return UsageError(args.error.isEmpty() ? QStringLiteral("keygen takes one KEYFILE") : args.error);
    const QString path = args.plain[0];
    Findings findings;
    const auto key = Ed25519Key::Generate();
    // An empty PEM stands for both a failed generation and a failed export, so the branches below
    // need one test, and key is set wherever it is dereferenced.
    const QByteArray pem = key ? key->ToPem() : QByteArray();
    QFile file(path);
    // Created here, for the owner only, and never over an existing file.
    if (pem.isEmpty()) {
        findings.Add(path, QStringLiteral("no key could be made"));
    } else if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        // NewOnly makes the open fail on an existing file, so there is no gap between a test and
        // the creation. Whether the file exists is asked only afterwards, to choose the message.
        findings.Add(path, file.exists() ? WhyKept(path) : file.errorString());
    } else if (file.write(pem) != pem.size() || !file.flush()) {
        // The reason is recorded before remove(), which can reset the file's error. The open
        // created this file, so removing it deletes nothing that was there before.
        findings.Add(path, file.errorString());
        file.remove();
    } else {
        file.close();
        // Standard output carries just the public line, so it can be redirected; the note about
        // the private key goes to standard error.
        PrintOut(PublicKeyLine(*key));
        PrintErr(QStringLiteral("Private key written to %1. Keep it off the update server.").arg(path));
    }
    return findings.Print();
}

int RunPubkey(const QStringList& argList)
{
    const Args args = ParseArgs(argList, {}, {});
    if (!args.error.isEmpty() || args.plain.size() != 1)
        return UsageError(args.error.isEmpty() ? QStringLiteral("pubkey takes one KEYFILE") : args.error);
    const QString path = args.plain[0];
    Findings findings;
    QByteArray pem;
    std::optional<Ed25519Key> key;
    if (!ReadWhole(path, pem))
        findings.Add(path, QStringLiteral("cannot be read"));
    else if (!(key = Ed25519Key::FromPem(pem)))
        findings.Add(path, QStringLiteral("not an Ed25519 private key in PEM"));
    else
        PrintOut(PublicKeyLine(*key));
    return findings.Print();
}

int RunSign(const QStringList& argList)
{
    const Args args = ParseArgs(argList, {QStringLiteral("--key")}, {});
    if (!args.error.isEmpty() || !args.Has(QStringLiteral("--key")) || args.plain.size() != 1)
        return UsageError(args.error.isEmpty() ? QStringLiteral("sign needs --key KEYFILE and one LIST") : args.error);
    // With a repeated option the first value counts: `--key a --key b` signs with a.
    const QString keyPath = args.Value(QStringLiteral("--key"));
    const QString listPath = args.plain[0];
    Findings findings;
    QByteArray pem, list;
    std::optional<Ed25519Key> key;
    if (!ReadWhole(keyPath, pem))
        findings.Add(keyPath, QStringLiteral("cannot be read"));
    else if (!(key = Ed25519Key::FromPem(pem)))
        findings.Add(keyPath, QStringLiteral("not an Ed25519 private key in PEM"));
    // Not chained to the key's tests, so a bad key and an unreadable list are both reported in one
    // run.
    if (!ReadWhole(listPath, list))
        findings.Add(listPath, QStringLiteral("cannot be read"));
    // Each way of ending up without a key has added a finding, so past this return key holds a
    // value.
    if (!findings.Empty())
        return findings.Print();

    // The signature goes beside the list under its full name: `list.xml` gives `list.xml.sig`.
    const QString sigPath = listPath + QStringLiteral(".sig");
    const QByteArray signature = key->Sign(list);
    // QSaveFile writes to a temporary file and replaces the target only on commit(), so a failed
    // write leaves an earlier signature as it was.
    QSaveFile out(sigPath);
    if (signature.isEmpty())
        findings.Add(listPath, QStringLiteral("could not be signed"));
    else if (!out.open(QIODevice::WriteOnly) || out.write(signature) != signature.size() || !out.commit())
        findings.Add(sigPath, out.errorString());
    return findings.Print();
}
