#include "app/AppDatas.h"

#include <boost/property_tree/ptree.hpp>
#include <QStringList>

#include "app/Trace.h"
#include "app/Translation.h"
#include "framework/MessageBox.h"
#include "login/SkinConfigReader.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "util/Ed25519.h"
#include "util/FatalError.h"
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
    SetParam(QStringLiteral("LauncherFilePath"), GetModuleFilePath());
}

AppDatas::~AppDatas() = default;

QString AppDatas::GetPlatformName() { return QStringLiteral("XOLT"); }

void AppDatas::Load()
{
    ReadGameXml();
    // The player's language, before anything of the skin can show a box.
    const QString translation = UseLanguage(m_strLanguage);
    TraceText(QStringLiteral("界面语言: %1 (%2)")
                  .arg(m_strLanguage, translation.isEmpty() ? QStringLiteral("zh_CN") : translation));
    m_skin = ReadSkinConfig(JoinPath({GetModuleFolder()}, true), GetSkinConfigPath(), *this);
    // The arguments as the process received them: the toolkit is never shown them.
    TraceText(QStringLiteral("所有传入参数: %1")
                  .arg(QString::fromStdU16String(platform::GetCommandLineArguments())));
}

QString AppDatas::GetSkinConfigPath() const { return JoinPath({m_strDataDir, QStringLiteral("config.xml")}); }

void AppDatas::ReadGameXml()
{
    if (m_strGameXmlPath.isEmpty() || !FileExists(m_strGameXmlPath))
        return;
    namespace pt = boost::property_tree;
    try {
        pt::wptree tree;
        if (!ReadXmlFile(m_strGameXmlPath, tree))
            throw pt::ptree_error("unreadable");
        if (auto mode = tree.get_optional<std::wstring>(L"root.game.<xmlattr>.mode"))
            m_bDebug = *mode == L"debug";
        m_strGameName = FromWide(tree.get<std::wstring>(L"root.game.Name"));
        m_strGameID = FromWide(tree.get<std::wstring>(L"root.game.ID"));
        m_strExeFile = FromWide(tree.get<std::wstring>(L"root.game.ExeFile"));
        m_strGameUpdateUrl = FromWide(tree.get<std::wstring>(L"root.game.GameUpdateUrl"));
        m_gameUpdateMirrors.clear();
        for (const auto& [name, child] : tree.get_child(L"root.game")) {
            if (name == L"GameUpdateMirror")
                m_gameUpdateMirrors.append(FromWide(child.get_value<std::wstring>()));
        }
        if (auto language = tree.get_optional<std::wstring>(L"root.game.Language"))
            m_strLanguage = FromWide(*language).trimmed();
        if (auto text = tree.get_optional<std::wstring>(L"root.game.UpdatePublicKey")) {
            const auto key = DecodeEd25519PublicKey(FromWide(*text));
            if (!key)
                throw pt::ptree_error("UpdatePublicKey is not the base64 text of a 32-byte key");
            m_updatePublicKey = *key;
        }
        if (m_bDebug) {
            if (auto extra = tree.get_optional<std::wstring>(L"root.game.AdditionalParams")) {
                m_strAdditionalParams = FromWide(*extra);
                MergeParams(m_strAdditionalParams);
            }
        }
    } catch (const std::exception&) {
        FatalError(FileReadErrorText(m_strGameXmlPath));
    }
}

std::unique_ptr<platform::RegistryKey> AppDatas::OpenGameKey()
{
    const QString path = m_strRegKey + QLatin1Char('\\') + m_strGameID;
    auto key = platform::RegistryKey::Create(path.toStdU16String());
    if (!key)
        ShowMessageBox(QString(), QString(), MbOk);
    return key;
}

void AppDatas::ReadInstallInfo()
{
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

std::uint64_t AppDatas::ReadListSerial()
{
    auto key = OpenGameKey();
    QString text;
    bool ok = false;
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

QString AppDatas::GetParam(const QString& key) const
{
    auto it = m_params.find(key);
    return it == m_params.end() ? QString() : it->second;
}

void AppDatas::MergeParams(const QString& text)
{
    for (const QString& piece : SplitString(text, QStringLiteral(";"))) {
        const QStringList pair = SplitString(piece, QStringLiteral("="));
        if (pair.size() != 2)
            continue;
        if (m_bDebug && HasParam(pair[0]))
            continue;
        SetParam(pair[0], pair[1]);
    }
}

QString AppDatas::FormatParams() const
{
    QString out;
    for (const auto& [key, value] : m_params)
        out += key + QLatin1Char('=') + value + QLatin1Char(';');
    return out;
}

bool AppDatas::IsLoadFullPack() const { return GetParam(QStringLiteral("LoadFullPack")) == QLatin1String("true"); }

QString AppDatas::GetUpdateListTempPath() const
{
    // The list decides which package runs, so it is kept where no other user can plant or
    // swap it: the user's private folder. Without one there is no place for it.
    const QString name = BaseName(m_strGameUpdateUrl);
    const QString folder = GetPrivateFolder();
    if (folder.isEmpty())
        return QString();
    return JoinPath({folder, name});
}
