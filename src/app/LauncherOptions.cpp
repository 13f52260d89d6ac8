#include "app/LauncherOptions.h"

#include <cmath>
#include <limits>

#include <QRegularExpression>

#ifndef LAUNCHER_VERSION
#define LAUNCHER_VERSION "0"
#endif

namespace {

const QString kMaxRate = QStringLiteral("--max-rate");

// "--name=value" gives name and value; "--name" gives name and nothing.
std::pair<QString, std::optional<QString>> SplitAtEquals(const QString& arg)
{
    const qsizetype at = arg.indexOf(QLatin1Char('='));
    if (at < 0)
        return {arg, std::nullopt};
    return {arg.left(at), arg.mid(at + 1)};
}

} // namespace

LauncherOptions LauncherOptions::Parse(const QStringList& args)
{
    LauncherOptions out;
    for (qsizetype i = 0; i < args.size(); ++i) {
        // After "--" nothing is an option; none of it means anything to the launcher either.
        if (args[i] == QLatin1String("--"))
            break;
        const auto [name, value] = SplitAtEquals(args[i]);
        bool* flag = name == QLatin1String("--help") || name == QLatin1String("-h") ? &out.m_bHelp
                     : name == QLatin1String("--version")                           ? &out.m_bVersion
                     : name == QLatin1String("--verify")                            ? &out.m_bVerify
                                                                                    : nullptr;
        if (flag) {
            if (value) {
                out.m_strError = name + QStringLiteral(" takes no value");
                return out;
            }
            *flag = true;
            continue;
        }
        if (name != kMaxRate)
            continue;
        std::optional<QString> text = value;
        if (!text && i + 1 < args.size())
            text = args[++i];
        if (!text) {
            out.m_strError = kMaxRate + QStringLiteral(" needs a RATE, e.g. 800k or 5M");
            return out;
        }
        const std::optional<qint64> rate = ParseRate(*text);
        if (!rate) {
            out.m_strError = kMaxRate + QStringLiteral(": \"%1\" is not a rate in bytes per second, "
                                                       "e.g. 800000, 800k or 5M")
                                            .arg(*text);
            return out;
        }
        out.m_nMaxRate = *rate;
    }
    return out;
}

std::optional<qint64> LauncherOptions::ParseRate(const QString& text)
{
    static const QRegularExpression form(QStringLiteral("^([0-9]+(?:\\.[0-9]+)?)([kKmM]?)$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QString suffix = m.captured(2).toLower();
    const long double unit = suffix == QLatin1String("k")   ? 1024.0L
                             : suffix == QLatin1String("m") ? 1048576.0L
                                                            : 1.0L;
    // Digit by digit, so that no locale's decimal point is involved.
    long double number = 0.0L, place = 1.0L;
    bool fraction = false;
    for (const QChar c : m.capturedView(1)) {
        if (c == QLatin1Char('.')) {
            fraction = true;
        } else if (fraction) {
            place /= 10.0L;
            number += place * (c.unicode() - u'0');
        } else {
            number = number * 10.0L + (c.unicode() - u'0');
        }
    }
    const long double rate = std::floor(number * unit);
    // Far beyond any link, yet exact and safe to add to in 64 bits.
    constexpr long double kMost = static_cast<long double>(std::numeric_limits<qint64>::max() / 4);
    if (!(rate >= 1.0L) || rate > kMost)
        return std::nullopt;
    return static_cast<qint64>(rate);
}

QString LauncherOptions::HelpText(const QString& program)
{
    return QStringLiteral(R"(Usage: %1 [--verify] [--max-rate RATE]

Shows the game's login window; after the login, brings the game's files up to date from
the operator's server and starts the game.

Options:
  --verify          Check every game file against the update list's digests instead of
                    trusting the digests remembered from earlier runs.
  --max-rate RATE   Download at most RATE bytes per second; k and M after the number
                    multiply it by 1024 and 1024 x 1024 (800k, 5M, 1.5M).
  -h, --help        Print this help and exit.
  --version         Print the launcher's version and exit.
Other arguments are ignored.

Environment:
  LAUNCHER_TRACE=1  Write what the launcher does, time-stamped, to launcher.log in
                    LauncherLog/ of the temporary folder ($TMPDIR or /tmp); secrets are
                    masked. Send that file along when reporting a problem.
)")
        .arg(program);
}

QString LauncherOptions::VersionText()
{
    return QStringLiteral("%1 %2 (Qt %3)\n")
        .arg(QStringLiteral("launcher"), QStringLiteral(LAUNCHER_VERSION), QString::fromLatin1(qVersion()));
}
