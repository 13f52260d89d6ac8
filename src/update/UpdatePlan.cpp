#include "update/UpdatePlan.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "app/AppDatas.h"
#include "app/Trace.h"
#include "update/FileMD5.h"
#include "update/ReceivedFile.h"
#include "util/Folders.h"
#include "util/JoinPath.h"

namespace {

// What a received file's kept record must say to be continued for the task.
ReceiptRecord RecordOf(const DownloadTask& task)
{
    return ReceiptRecord{task.url, QString(), task.size, task.md5, task.sha256};
}

// For each file, whether it must be fetched: missing, or its digest differs from the
// listed one (exact text). Files are hashed on as many threads as there are cores.
std::vector<char> FilesToFetch(const std::vector<const UpdateFile*>& files)
{
    std::vector<char> fetch(files.size(), 0);
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next++; i < files.size(); i = next++) {
            const UpdateFile& f = *files[i];
            fetch[i] = !FileExists(f.savePath) || GetFileMD5(f.savePath) != f.md5;
        }
    };
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t threads = std::min<std::size_t>({cores, 8, files.size()});
    std::vector<std::thread> helpers;
    for (std::size_t t = 1; t < threads; ++t)
        helpers.emplace_back(work);
    work();
    for (auto& h : helpers)
        h.join();
    return fetch;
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
    if (FileExists(m_store.m_strInstallPath) && m_store.m_strMD5 == client.md5) {
        PruneReceived(task.savePath, RecordOf(task), false);
        return {};
    }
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
    for (const QString& base : m_list.mirrors)
        mirrors.append(base + file.file);
    return DownloadTask{m_list.url + file.file, savePath, file.size, kind, file.md5, file.sha256, mirrors};
}

QString UpdatePlan::ClientPackagePath() const
{
    const UpdateFile& client = m_list.client;
    const QString name = client.file.mid(client.file.lastIndexOf(QLatin1Char('/')) + 1);
    return ToNativeSeparators(client.savePath + name);
}

QString UpdatePlan::NewGameExe() const { return JoinPath({m_strNewClientFolder, m_store.GetExeFile()}); }

QList<DownloadTask> UpdatePlan::ResourcePlan()
{
    if (m_resourcePlan)
        return *m_resourcePlan;
    std::vector<const UpdateFile*> files;
    for (const ResourcePack& pack : m_list.packs) {
        for (const UpdateFile& f : pack.files)
            files.push_back(&f);
    }
    const std::vector<char> fetch = FilesToFetch(files);
    QList<DownloadTask> tasks;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const DownloadTask task = TaskFor(*files[i], ToNativeSeparators(files[i]->savePath), JOB_RESOURCE);
        // A received file left by an earlier run stays only to be continued for this entry.
        PruneReceived(task.savePath, RecordOf(task), fetch[i]);
        if (fetch[i])
            tasks.append(task);
    }
    m_resourcePlan = tasks;
    return tasks;
}

bool UpdatePlan::NeedUpdateClient() { return !GetUpdateFiles(JOB_CLIENT).isEmpty(); }
bool UpdatePlan::NeedUpdateResources() { return !GetUpdateFiles(JOB_RESOURCE).isEmpty(); }
std::int64_t UpdatePlan::GetClientUpdateSize() { return SumSizes(GetUpdateFiles(JOB_CLIENT)); }
std::int64_t UpdatePlan::GetResourceUpdateSize() { return SumSizes(GetUpdateFiles(JOB_RESOURCE)); }
void UpdatePlan::ForgetResourcePlan() { m_resourcePlan.reset(); }
