#include "app/AppDatas.h"

// Path variables are expanded here (kept apart from the store's other concerns).

#include <algorithm>
#include <optional>

#include <QRegularExpression>

#include "platform/Folders.h"
#include "platform/Registry.h"
#include "util/Drives.h"
#include "util/JoinPath.h"
#include "util/RegistryString.h"

namespace {

// A full match whose greedy lead makes the group capture the last %Name% of the text.
// '.' also matches line ends, as in the Perl syntax of the original regex facility;
// \w covers letters and digits of every script.
const QRegularExpression& VariablePattern()
{
    static const QRegularExpression re(QRegularExpression::anchoredPattern(QStringLiteral(".*%(\\w*)%.*")),
                                       QRegularExpression::UseUnicodePropertiesOption |
                                           QRegularExpression::DotMatchesEverythingOption);
    return re;
}

} // namespace

// Expands the last variable of the text (all its occurrences) and turns every separator
// into the native one. A name that resolves to nothing stays in the text.
QString AppDatas::ExpandPath(const QString& path)
{
    QString result = path;
    const QRegularExpressionMatch match = VariablePattern().match(result);
    if (match.hasMatch()) {
        const QString name = match.captured(1);
        std::optional<QString> value;
        if (name == QLatin1String("PlatformName")) {
            value = GetPlatformName();
        } else if (name == QLatin1String("MaxUsablePartition")) {
            // A stored root ends with its separator ("D:\", "/mnt/d/"); the text goes on
            // with its own, so one is dropped.
            QString root = GetInstallPartition();
            if (root.endsWith(NativeSeparator()))
                root.chop(1);
            value = root;
        } else if (name == QLatin1String("InstallPath")) {
            // The game's folder: the executable's path up to and including its last separator.
            const qsizetype cut = std::max(m_strInstallPath.lastIndexOf(QLatin1Char('/')),
                                           m_strInstallPath.lastIndexOf(QLatin1Char('\\')));
            value = m_strInstallPath.left(cut + 1);
        } else if (name == QLatin1String("PersistentDataPath")) {
            const QString data = QString::fromStdU16String(platform::GetDataHome());
            if (!data.isEmpty())
                value = data;
        } else if (name == QLatin1String("GameName")) {
            value = m_strGameName;
        } else if (auto env = platform::GetEnv(name.toStdU16String())) {
            // Environment names are case-sensitive on POSIX, case-blind on Windows.
            value = QString::fromStdU16String(*env);
        }
        if (value)
            result.replace(QLatin1Char('%') + name + QLatin1Char('%'), *value, Qt::CaseSensitive);
    }
    return ToNativeSeparators(result);
}

// The install drive, chosen once per user and kept under SOFTWARE\QuorvelGames\Global;
// a stored value is used as it is, even when empty. Empty when the key cannot be opened.
QString AppDatas::GetInstallPartition()
{
    const QString keyPath = m_strRegKey + QStringLiteral("\\Global");
    auto key = platform::RegistryKey::Create(keyPath.toStdU16String());
    if (!key)
        return QString();
    const QString name = QStringLiteral("InstallPartition");
    QString partition;
    if (QueryRegString(*key, name, partition))
        return partition;
    GetMaxUsablePartition(partition);
    SetRegString(*key, name, partition);
    return partition;
}
