#pragma once
// The launcher's one store of configuration and run data: the game description from
// game.xml, the skin record, the install record kept in the registry, the debug flag and
// the parameter map that becomes the game's command line. Used on the UI thread only.

#include <cstdint>
#include <map>
#include <memory>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "app/LauncherOptions.h"
#include "login/SkinConfig.h"

namespace platform {
class RegistryKey;
}

// Keys ordered by their UTF-16 code units, compared as unsigned numbers one at a time.
struct OrdinalLess {
    bool operator()(const QString& a, const QString& b) const
    {
        return QStringView(a).compare(QStringView(b), Qt::CaseSensitive) < 0;
    }
};
using ParamMap = std::map<QString, QString, OrdinalLess>;

class AppDatas {
public:
    // The process-wide store, constructed on the first call and never destroyed.
    static AppDatas* Instance();

    // A store computed from the launcher's own place; Instance() holds the one in use.
    AppDatas();
    virtual ~AppDatas();

    void Load();
    void ReadGameXml();

    std::unique_ptr<platform::RegistryKey> OpenGameKey();
    void ReadInstallInfo();
    void WriteInstallInfo();
    // The highest serial of a signed update list accepted so far ("ListSerial" in the
    // install record's key); 0 when there is none or it does not read as one.
    std::uint64_t ReadListSerial();
    void WriteListSerial(std::uint64_t serial);

    static QString GetPlatformName();

    void SetParam(const QString& key, const QString& value);
    bool HasParam(const QString& key) const;
    QString GetParam(const QString& key) const;
    void MergeParams(const QString& text);
    QString FormatParams() const;
    bool IsLoadFullPack() const;

    QString GetUpdateListTempPath() const;

    // Path variables: %PlatformName%, %MaxUsablePartition%, %InstallPath%,
    // %PersistentDataPath%, %GameName% and environment variables.
    QString ExpandPath(const QString& path);
    QString GetInstallPartition();

    QString GetGameUpdateUrl() const { return m_strGameUpdateUrl; }
    // Other addresses of the same update list (GameUpdateMirror, any number, in order),
    // tried when the one before fails; its signature comes from where the list came.
    QStringList GetGameUpdateMirrors() const { return m_gameUpdateMirrors; }
    QString GetExeFile() const { return m_strExeFile; }
    QString GetGameName() const { return m_strGameName; }
    QString GetGameID() const { return m_strGameID; }
    QString GetDataDir() const { return m_strDataDir; }
    QString GetGameXmlPath() const { return m_strGameXmlPath; }
    QString GetSkinConfigPath() const;
    bool IsDebug() const { return m_bDebug; }
    // The raw 32-byte Ed25519 key that signs the update list; empty: lists are not signed.
    QByteArray GetUpdatePublicKey() const { return m_updatePublicKey; }
    const ParamMap& GetParams() const { return m_params; }

    QString m_strVersion;
    QString m_strInstallPath;
    QString m_strMD5;
    SkinConfig m_skin;
    QString m_strGameID;
    QString m_strGameName;
    QString m_strExeFile;
    QString m_strDataDir;
    QString m_strGameXmlPath;
    ParamMap m_params;
    QString m_strAdditionalParams;
    QString m_strGameUpdateUrl;
    QStringList m_gameUpdateMirrors;
    QString m_strRegKey;
    QByteArray m_updatePublicKey;
    bool m_bDebug = false;
    // game.xml's Language: "zh_CN" (the texts as written), a translated language, or "auto".
    QString m_strLanguage = QStringLiteral("zh_CN");
    // The launcher's command-line options (--verify, --max-rate), set before Load.
    LauncherOptions m_options;
};
