/*
 * Turns the update list into download tasks, by two routes that meet in GetUpdateFiles. The client
 * route compares the recorded digest with the list's and is worked out again on each call. The
 * resource route pairs the listed files by index with the digests of a FileCheck and keeps its
 * result in m_resourcePlan until that is reset. Asking for a plan is not a pure query: both routes
 * also remove leftover received files, and the client route records what the new install will be.
 */
#include "update/UpdatePlan.h"

#include <vector>

#include <QSet>

#include "app/AppDatas.h"
#include "app/Trace.h"
#include "update/FileCheck.h"
#include "update/ReceivedFile.h"
#include "util/Folders.h"
#include "util/JoinPath.h"

namespace {

// What a received file's kept record must say to be continued for the task.
ReceiptRecord RecordOf(const DownloadTask& task)
{
    return ReceiptRecord{task.url, QString(), task.size, task.md5, task.sha256, QString()};
}

} // namespace

UpdatePlan::UpdatePlan(const UpdateList& list, const AppDatas& store) : m_list(list), m_store(store) {}

QList<DownloadTask> UpdatePlan::GetUpdateFiles(int kind)
{
    QList<DownloadTask> tasks;
    if (kind == JOB_CLIENT)
        tasks = ClientPlan();
    else if (kind == JOB_RESOURCE)
        tasks = ResourcePlan();
    for (const DownloadTask& t : tasks)
        TraceText(QStringLiteral("需要更新的文件: %1, 保存位置: %2").arg(t.url, t.savePath));
    return tasks;
}

QList<DownloadTask> UpdatePlan::ClientPlan()
{
    const UpdateFile& client = m_list.client;
    const DownloadTask task = TaskFor(client, ClientPackagePath(), JOB_CLIENT);
    // The digest is the one in the install record; the executable itself is not hashed here, only
    // looked for.
    if (FileExists(m_store.GetInstallPath()) && m_store.GetMD5() == client.md5) {
        PruneReceived(task.savePath, RecordOf(task), false);
        return {};
    }
    // Set only when a client download is planned, and kept afterwards: NewGameExe and the unpack
    // step read them once the package has arrived.
    m_strNewVersion = m_list.ver;
    m_strNewClientFolder = client.savePath;
    m_strNewClientMD5 = client.md5;
    m_strNewClientSHA256 = client.sha256;
    PruneReceived(task.savePath, RecordOf(task), true);
    return {task};
}

DownloadTask UpdatePlan::TaskFor(const UpdateFile& file, const QString& savePath, int kind) const
{
    QStringList mirrors;
    // Nothing is put between base and file name, so a base has to end with its own separator: "a/"
    // and "b.zip" give "a/b.zip".
    for (const QString& base : m_list.mirrors)
        mirrors.append(base + file.file);
    DownloadTask task{m_list.url + file.file, savePath, file.size, kind, file.md5, file.sha256, mirrors};
    // An older package or resource at its save path gives the chunks it shares.
    task.chunks = file.chunks;
    return task;
}

QString UpdatePlan::ClientPackagePath() const
{
    const UpdateFile& client = m_list.client;
    // Without a slash lastIndexOf gives -1, so mid(0) keeps the whole name; "pkg/a.exe" gives
    // "a.exe".
    const QString name = client.file.mid(client.file.lastIndexOf(QLatin1Char('/')) + 1);
    return ToNativeSeparators(client.savePath + name);
}

QString UpdatePlan::NewGameExe() const { return JoinPath({m_strNewClientFolder, m_store.GetExeFile()}); }

// The pointers lead into m_list and hold only while its packs stay unchanged.
std::vector<const UpdateFile*> UpdatePlan::ListedResources() const
{
    std::vector<const UpdateFile*> files;
    for (const ResourcePack& pack : m_list.packs) {
        for (const UpdateFile& f : pack.files)
            files.push_back(&f);
    }
    return files;
}

void UpdatePlan::Remember(std::optional<DigestRecord> record)
{
    // Known digests and plan both came from the old record, so they go with it.
    m_record = std::move(record);
    m_known.clear();
    m_resourcePlan.reset();
}

std::unique_ptr<FileCheck> UpdatePlan::MakeResourceCheck() const
{
    // Same order as ListedResources, since UseResourceCheck matches digest i to file i.
    std::vector<QString> paths;
    for (const UpdateFile* f : ListedResources())
        paths.push_back(ToNativeSeparators(f->savePath));
    return std::make_unique<FileCheck>(std::move(paths), m_record);
}

void UpdatePlan::UseResourceCheck(const FileCheck& check)
{
    const std::vector<const UpdateFile*> files = ListedResources();
    const auto& digests = check.Digests();
    // A list whose length changed since the check was made no longer lines up by index; the plan
    // then stays as it was.
    if (check.Stopped() || digests.size() != files.size())
        return;
    QList<DownloadTask> tasks;
    m_listed.clear();
    QSet<QString> planned;
    // The client package counts as listed too, so that the sweep below spares its partly received
    // file.
    QStringList savePaths{ClientPackagePath()};
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Filled before duplicates are skipped, so each listed spelling of a path is found by
        // NotePlaced, which looks for the exact text.
        m_listed.insert(ToNativeSeparators(files[i]->savePath));
        // Missing, or its digest differs from the listed one (exact text).
        const bool fetch = !digests[i] || *digests[i] != files[i]->md5;
        const DownloadTask task = TaskFor(*files[i], ToNativeSeparators(files[i]->savePath), JOB_RESOURCE);
        savePaths.append(task.savePath);
        // One save path listed twice (the same file, as the reader lets through) is one
        // download.
        const QString key = SavePathKey(task.savePath);
        // The first entry for a path decides; later ones add no task.
        if (planned.contains(key))
            continue;
        planned.insert(key);
        // A received file left by an earlier run stays only to be continued for this entry.
        PruneReceived(task.savePath, RecordOf(task), fetch);
        if (fetch)
            tasks.append(task);
    }
    m_known = check.Remembered();
    // Received files of entries that left the list go, in the folders of those listed.
    SweepReceived(savePaths);
    m_resourcePlan = tasks;
}

void UpdatePlan::NotePlaced(const QString& savePath, const RememberedFile& file)
{
    // Paths outside the checked list are ignored, which keeps them out of the record that is
    // written from m_known.
    if (m_listed.count(savePath))
        m_known[savePath] = file;
}

QList<DownloadTask> UpdatePlan::ResourcePlan()
{
    // With no plan kept, the check runs here and blocks the caller until the files are hashed;
    // handing a finished check to UseResourceCheck first avoids that.
    if (!m_resourcePlan) {
        const auto check = MakeResourceCheck();
        check->Run();
        UseResourceCheck(*check);
    }
    return m_resourcePlan.value_or(QList<DownloadTask>());
}

bool UpdatePlan::NeedUpdateClient() { return !GetUpdateFiles(JOB_CLIENT).isEmpty(); }
bool UpdatePlan::NeedUpdateResources() { return !GetUpdateFiles(JOB_RESOURCE).isEmpty(); }
std::int64_t UpdatePlan::GetClientUpdateSize() { return SumSizes(GetUpdateFiles(JOB_CLIENT)); }
std::int64_t UpdatePlan::GetResourceUpdateSize() { return SumSizes(GetUpdateFiles(JOB_RESOURCE)); }
// The record and the known digests stay, so the next check starts from the same record.
void UpdatePlan::ForgetResourcePlan() { m_resourcePlan.reset(); }
