// launcher-publish: the operator's tool for the launcher's update list and data folder.

#include <cstdio>
#include <exception>

#include <QCoreApplication>

#include "publish/Commands.h"
#include "publish/Findings.h"
#include "publish/Usage.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    // With no command there is no error to name, so the usage text comes alone; the exit code is
    // still kExitUsage.
    if (args.isEmpty())
        return UsageError(QString());
    const QString command = args.takeFirst();
    if (command == QLatin1String("--help") || command == QLatin1String("-h") || command == QLatin1String("help")) {
        PrintUsage(stdout);
        return kExitGood;
    }
    // Found anywhere after the command, so "sign --help" prints the text and signs nothing. Only
    // the long form counts here; a -h after a command is passed on to it.
    if (args.contains(QLatin1String("--help"))) {
        PrintUsage(stdout);
        return kExitGood;
    }
    // A failure no command foresaw (memory, for one) is still a problem found, exit code 1.
    try {
        // takeFirst has removed the command's name, so a command gets only its own arguments, and
        // what it returns is the exit code.
        if (command == QLatin1String("keygen"))
            return RunKeygen(args);
        if (command == QLatin1String("pubkey"))
            return RunPubkey(args);
        if (command == QLatin1String("make"))
            return RunMake(args);
        if (command == QLatin1String("sign"))
            return RunSign(args);
        if (command == QLatin1String("verify"))
            return RunVerify(args);
        if (command == QLatin1String("check"))
            return RunCheck(args);
        if (command == QLatin1String("diff"))
            return RunDiff(args);
    } catch (const std::exception& e) {
        PrintErr(QStringLiteral("launcher-publish: %1 failed: %2").arg(command, QString::fromLocal8Bit(e.what())));
        return kExitProblems;
    }
    // Every matched name has returned or thrown above, so only an unmatched one gets here.
    return UsageError(QStringLiteral("unknown command: ") + command);
}
