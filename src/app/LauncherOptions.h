#pragma once
// The launcher's command line. A few options of its own (--help, --version, --verify,
// --max-rate); every other argument is ignored, so a player's shortcut with arguments of an
// earlier launcher, or the toolkit's options, changes nothing.

#include <optional>

#include <QString>
#include <QStringList>

class LauncherOptions {
public:
    // The arguments after the program's name. An option of ours in a wrong form (a rate
    // that does not read, a value given to a switch) is a usage error in m_strError.
    static LauncherOptions Parse(const QStringList& args);

    // A download rate in bytes per second: a whole or decimal number with k (1024) or
    // M (1024 x 1024) after it if wanted, e.g. 800000, 800k, 1.5M; at least one byte a second.
    static std::optional<qint64> ParseRate(const QString& text);

    // What --help and --version print; program: the name the launcher was started by.
    static QString HelpText(const QString& program);
    static QString VersionText();

    bool m_bHelp = false;
    bool m_bVersion = false;
    // Check every game file's digest instead of trusting the digests remembered from earlier runs.
    bool m_bVerify = false;
    // Downloads at most this many bytes a second in all; 0: no limit.
    qint64 m_nMaxRate = 0;
    // Empty when the arguments parsed.
    QString m_strError;
};
