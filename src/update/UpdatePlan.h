#pragma once
// Which downloads bring the game up to date: the client package when the installed
// executable is missing or its recorded digest differs from the list's, and every
// resource file that is missing or whose digest differs. Results keep the list's order.
// A file received by an earlier run (ReceivedFile) beside a listed file's save path is
// removed here unless its record is for this entry and the file is still to be fetched.
// Owned by the update window, which forwards its plan operations here.

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

#include <QList>
#include <QString>

#include "update/DigestRecord.h"
#include "update/DownloadTask.h"
#include "update/UpdateList.h"

class AppDatas;
class FileCheck;

class UpdatePlan {
public:
    // Reads the list and the install record (m_strInstallPath, m_strMD5) when asked, so
    // both may change between calls; both must outlive the plan.
    UpdatePlan(const UpdateList& list, const AppDatas& store);

    // The tasks of one kind (JOB_CLIENT or JOB_RESOURCE; others give none). A non-empty
    // client plan records the new version, client folder and client digest. The resource
    // plan takes each listed file's MD5 from the digest record while the file's identity is
    // unchanged, and hashes the others on all cores (FileCheck); the decision is the
    // listed MD5 against the file's, as exact text. It is worked out once and reused until
    // ForgetResourcePlan, since files change on disk only by a download or an unpack.
    QList<DownloadTask> GetUpdateFiles(int kind);
    bool NeedUpdateClient();
    bool NeedUpdateResources();
    std::int64_t GetClientUpdateSize();
    std::int64_t GetResourceUpdateSize();
    void ForgetResourcePlan();

    // What the resource plan starts from: the record read for this install, or nothing
    // (every listed file is hashed).
    void Remember(std::optional<DigestRecord> record);
    // The check that works out the resource plan, to be run on another thread; the plan
    // takes its result with UseResourceCheck (a stopped check gives no plan).
    std::unique_ptr<FileCheck> MakeResourceCheck() const;
    void UseResourceCheck(const FileCheck& check);
    // A listed file took its place with these digests: remembered so, unread.
    void NotePlaced(const QString& savePath, const RememberedFile& file);
    // What is known of the listed files now: the record to write.
    const RememberedFiles& Known() const { return m_known; }

    QString NewVersion() const { return m_strNewVersion; }
    QString NewClientFolder() const { return m_strNewClientFolder; }
    QString NewClientMD5() const { return m_strNewClientMD5; }
    QString NewClientSHA256() const { return m_strNewClientSHA256; } // empty when the list gives none
    // Where the game's executable (game.xml's ExeFile) lies once the new client is unpacked.
    QString NewGameExe() const;

    // Where the list's client package is saved.
    QString ClientPackagePath() const;

private:
    QList<DownloadTask> ClientPlan();
    QList<DownloadTask> ResourcePlan();
    std::vector<const UpdateFile*> ListedResources() const;
    DownloadTask TaskFor(const UpdateFile& file, const QString& savePath, int kind) const;

    const UpdateList& m_list;
    const AppDatas& m_store;
    std::optional<QList<DownloadTask>> m_resourcePlan;
    std::optional<DigestRecord> m_record;
    RememberedFiles m_known;
    std::unordered_set<QString, QStringHash> m_listed; // the save paths of the checked list
    QString m_strNewVersion;
    QString m_strNewClientFolder;
    QString m_strNewClientMD5;
    QString m_strNewClientSHA256;
};
