/*
 * Fills the launcher's store from game.xml and the registry and answers queries from it. The game
 * ID read by ReadGameXml forms part of the registry path, so it must be set before the install
 * record or list serial is read or written. A key that cannot be opened raises no error:
 * OpenGameKey counts it, and the count waits for TakeUnopenedKeys. Parameters from several sources
 * meet in one ordered map, which FormatParams flattens into text.
 */
#include "app/AppDatas.h"

#include <utility>

#include <boost/property_tree/ptree.hpp>
#include <QStringList>

#include "platform/Registry.h"
#include "util/Ed25519.h"
#include "util/Folders.h"
#include "util/JoinPath.h"
#include "util/RegistryString.h"
#include "util/SplitString.h"
#include "util/XmlFile.h"

AppDatas* AppDatas::Instance()
{
    static AppDatas* const store = new AppDatas(); // lives until the process ends
    return store;
}

AppDatas::AppDatas() : m_strRegKey(QStringLiteral("SOFTWARE\\QuorvelGames"))
{
    m_strDataDir = JoinPath({GetModuleFolder(), QStringLiteral("data"), GetPlatformName()});
    m_strGameXmlPath = JoinPath({m_strDataDir, QStringLiteral("game.xml")});
    // Being set before any merge, this entry cannot be replaced by MergeParams in debug mode.
    SetParam(QStringLiteral("LauncherFilePath"), GetModuleFilePath());
}

AppDatas::AppDatas(const QString& dataDir)
    : m_strDataDir(dataDir), m_strGameXmlPath(JoinPath({dataDir, QStringLiteral("game.xml")})),
      m_strRegKey(QStringLiteral("SOFTWARE\\QuorvelGames"))
{
}

AppDatas::~AppDatas() = default;

QString AppDatas::GetPlatformName() { return QStringLiteral("XOLT"); }

std::optional<ReadError> AppDatas::Load() { return ReadGameXml(); }

QString AppDatas::GetSkinConfigPath() const { return JoinPath({m_strDataDir, QStringLiteral("config.xml")}); }

std::optional<ReadError> AppDatas::ReadGameXml()
{
    if (m_strGameXmlPath.isEmpty() || !FileExists(m_strGameXmlPath))
        return std::nullopt;
    namespace pt = boost::property_tree;
    // Fields are assigned as they are read, so a throw leaves the earlier ones changed and the
    // later ones as they were. The plain get calls throw when their element is missing;
    // get_optional leaves the present value.
    try {
        pt::wptree tree;
        if (!ReadXmlFile(m_strGameXmlPath, tree))
            throw pt::ptree_error("not well-formed UTF-8 XML");
        // Read first because both the AdditionalParams step and MergeParams depend on the debug
        // flag.
        if (auto mode = tree.get_optional<std::wstring>(L"root.game.<xmlattr>.mode"))
            m_bDebug = *mode == L"debug";
        m_strGameName = FromWide(tree.get<std::wstring>(L"root.game.Name"));
        m_strGameID = FromWide(tree.get<std::wstring>(L"root.game.ID"));
        m_strExeFile = FromWide(tree.get<std::wstring>(L"root.game.ExeFile"));
        m_strGameUpdateUrl = FromWide(tree.get<std::wstring>(L"root.game.GameUpdateUrl"));
        // Without this, a second read would append the same mirrors again.
        m_gameUpdateMirrors.clear();
        for (const auto& [name, child] : tree.get_child(L"root.game")) {
            if (name == L"GameUpdateMirror")
                m_gameUpdateMirrors.append(FromWide(child.get_value<std::wstring>()));
        }
        if (auto language = tree.get_optional<std::wstring>(L"root.game.Language"))
            m_strLanguage = FromWide(*language).trimmed();
        // An absent element leaves the key alone; one that does not decode fails the whole read,
        // so a mistyped key never passes for unsigned lists.
        if (auto text = tree.get_optional<std::wstring>(L"root.game.UpdatePublicKey")) {
            const auto key = DecodeEd25519PublicKey(FromWide(*text));
            if (!key)
                throw pt::ptree_error("UpdatePublicKey is not the base64 text of a 32-byte key");
            m_updatePublicKey = *key;
        }
        // The operator's cap on the download rate; a player's --max-rate goes before it.
        // An empty one sets none.
        if (auto text = tree.get_optional<std::wstring>(L"root.game.MaxDownloadRate");
            text && !FromWide(*text).trimmed().isEmpty()) {
            const auto rate = LauncherOptions::ParseRate(FromWide(*text).trimmed());
            if (!rate)
                throw pt::ptree_error("MaxDownloadRate is not a rate such as 800000, 800k or 5M");
            m_maxDownloadRate = *rate;
        }
        if (m_bDebug) {
            if (auto extra = tree.get_optional<std::wstring>(L"root.game.AdditionalParams")) {
                m_strAdditionalParams = FromWide(*extra);
                MergeParams(m_strAdditionalParams);
            }
        }
    } catch (const std::exception& e) {
        return ReadError{m_strGameXmlPath, QString::fromLocal8Bit(e.what())};
    }
    return std::nullopt;
}

std::unique_ptr<platform::RegistryKey> AppDatas::OpenGameKey()
{
    const QString path = m_strRegKey + QLatin1Char('\\') + m_strGameID;
    auto key = platform::RegistryKey::Create(path.toStdU16String());
    if (!key)
        ++m_unopenedKeys;
    return key;
}

// Reads and zeroes the count in one step, so each failure is reported once.
int AppDatas::TakeUnopenedKeys() { return std::exchange(m_unopenedKeys, 0); }

void AppDatas::ReadInstallInfo()
{
    // Set before the key is opened, so that "0" stands when opening fails and no earlier record
    // lingers.
    m_strVersion = m_strInstallPath = m_strMD5 = QStringLiteral("0");
    auto key = OpenGameKey();
    if (!key)
        return;
    QueryRegString(*key, QStringLiteral("InstallPath"), m_strInstallPath);
    QueryRegString(*key, QStringLiteral("Version"), m_strVersion);
    QueryRegString(*key, QStringLiteral("MD5"), m_strMD5);
}

void AppDatas::WriteInstallInfo()
{
    auto key = OpenGameKey();
    if (!key)
        return;
    SetRegString(*key, QStringLiteral("InstallPath"), m_strInstallPath);
    SetRegString(*key, QStringLiteral("Version"), m_strVersion);
    SetRegString(*key, QStringLiteral("MD5"), m_strMD5);
}

void AppDatas::RecordInstall(const QString& version, const QString& installPath, const QString& md5)
{
    m_strVersion = version;
    m_strInstallPath = installPath;
    m_strMD5 = md5;
    WriteInstallInfo();
}

std::uint64_t AppDatas::ReadListSerial()
{
    auto key = OpenGameKey();
    QString text;
    bool ok = false;
    // ok stays false when the key or value is missing, and toULongLong clears it for text such as
    // "12x" or a number beyond 64 bits; all of these end as 0.
    const std::uint64_t serial = key && QueryRegString(*key, QStringLiteral("ListSerial"), text) ? text.toULongLong(&ok) : 0;
    return ok ? serial : 0;
}

void AppDatas::WriteListSerial(std::uint64_t serial)
{
    if (auto key = OpenGameKey())
        SetRegString(*key, QStringLiteral("ListSerial"), QString::number(serial));
}

void AppDatas::SetParam(const QString& key, const QString& value) { m_params[key] = value; }

bool AppDatas::HasParam(const QString& key) const { return m_params.count(key) != 0; }

// A missing key and an empty value look alike here; HasParam tells them apart.
QString AppDatas::GetParam(const QString& key) const
{
    auto it = m_params.find(key);
    return it == m_params.end() ? QString() : it->second;
}

// Pieces that do not split into exactly two parts are skipped: "A=1;B;C=2=3" sets only A.
void AppDatas::MergeParams(const QString& text)
{
    for (const QString& piece : SplitString(text, QStringLiteral(";"))) {
        const QStringList pair = SplitString(piece, QStringLiteral("="));
        if (pair.size() != 2)
            continue;
        // In debug mode the first value wins, otherwise the last: with A=1 held, "A=2" leaves 1 in
        // debug and gives 2 without it.
        if (m_bDebug && HasParam(pair[0]))
            continue;
        SetParam(pair[0], pair[1]);
    }
}

QString AppDatas::FormatParams() const
{
    // Pairs come out in key order, whatever order they were set in, each closed by a semicolon:
    // "A=1;B=2;".
    QString out;
    for (const auto& [key, value] : m_params)
        out += key + QLatin1Char('=') + value + QLatin1Char(';');
    return out;
}

// The match is exact, so "True" or a missing parameter counts as false.
bool AppDatas::IsLoadFullPack() const { return GetParam(QStringLiteral("LoadFullPack")) == QLatin1String("true"); }

QString AppDatas::GetUpdateListTempPath() const
{
    // The list decides which package runs, so it is kept where no other user can plant or
    // swap it: the user's private folder. Without one there is no place for it.
    const QString name = BaseName(m_strGameUpdateUrl);
    const QString folder = GetPrivateFolder();
    // Callers must take an empty path as having nowhere to store the list.
    if (folder.isEmpty())
        return QString();
    return JoinPath({folder, name});
}
