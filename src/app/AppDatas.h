#pragma once
// The launcher's one store of configuration and run data: the game description from
// game.xml, the install record kept in the registry, the debug flag and
// the parameter map that becomes the game's command line. Used on the UI thread only.

#include <cstdint>
#include <map>
#include <memory>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "app/LauncherOptions.h"
#include "util/ReadError.h"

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
    // A store of another data folder (the publishing tool's check, tests): game.xml is read
    // from there, and the parameter map starts empty.
    explicit AppDatas(const QString& dataDir);
    virtual ~AppDatas();

    // Reads game.xml. A missing file leaves the game fields empty; one that cannot be used
    // gives the error (the start-up ends with its box).
    std::optional<ReadError> Load();
    std::optional<ReadError> ReadGameXml();

    // The game's key of the install record; none when it can neither be created nor opened,
    // which is counted for TakeUnopenedKeys.
    std::unique_ptr<platform::RegistryKey> OpenGameKey();
    // How many times since the last call the game's key could not be opened: reads then
    // left their "0", writes did nothing. The update view shows an empty box for each.
    int TakeUnopenedKeys();
    void ReadInstallInfo();
    void WriteInstallInfo();
    // The client just installed: the three install fields set, then written.
    void RecordInstall(const QString& version, const QString& installPath, const QString& md5);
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
    QString GetAdditionalParams() const { return m_strAdditionalParams; }
    // The install record as last read or set ("0" for a field the record lacks).
    QString GetInstallPath() const { return m_strInstallPath; }
    QString GetVersion() const { return m_strVersion; }
    QString GetMD5() const { return m_strMD5; }
    // The most bytes per second the update downloads may take in all: the player's
    // --max-rate, else the operator's MaxDownloadRate of game.xml; 0: no cap.
    std::int64_t GetMaxDownloadRate() const
    {
        return m_options.m_nMaxRate > 0 ? m_options.m_nMaxRate : m_maxDownloadRate;
    }

    // The game description, as game.xml gives it, for a store that has none.
    void SetGameID(const QString& id) { m_strGameID = id; }
    void SetGameName(const QString& name) { m_strGameName = name; }
    void SetExeFile(const QString& file) { m_strExeFile = file; }
    void SetGameUpdateUrl(const QString& url) { m_strGameUpdateUrl = url; }
    void SetGameUpdateMirrors(const QStringList& mirrors) { m_gameUpdateMirrors = mirrors; }
    void SetUpdatePublicKey(const QByteArray& key) { m_updatePublicKey = key; }
    void SetDebug(bool debug) { m_bDebug = debug; }
    // The install record's fields, written by WriteInstallInfo.
    void SetInstallPath(const QString& path) { m_strInstallPath = path; }
    void SetVersion(const QString& version) { m_strVersion = version; }
    void SetMD5(const QString& md5) { m_strMD5 = md5; }

    // game.xml's Language: "zh_CN" (the texts as written), a translated language, or "auto".
    QString GetLanguage() const { return m_strLanguage; }
    // The launcher's command-line options (--verify, --max-rate), set before Load.
    const LauncherOptions& GetOptions() const { return m_options; }
    void SetOptions(const LauncherOptions& options) { m_options = options; }

private:
    QString m_strVersion;
    QString m_strInstallPath;
    QString m_strMD5;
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
    int m_unopenedKeys = 0;
    std::int64_t m_maxDownloadRate = 0; // game.xml's MaxDownloadRate
};
