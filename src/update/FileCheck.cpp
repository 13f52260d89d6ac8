/*
 * Finds the MD5 of each listed file and reads only those the digest record does not settle. Run
 * first looks at all identities in parallel, then picks the files to hash on its own thread,
 * hashes them in parallel and gathers the results in path order. The parallel passes need no lock:
 * each index is handed out once, so a thread writes only its own Item, and the byte counter is
 * atomic.
 */
#include "update/FileCheck.h"

#include <algorithm>
#include <memory>
#include <thread>

#include "platform/InputFile.h"
#include "platform/Machine.h"
#include "update/FileDigests.h"

std::size_t CoresFor(std::size_t count)
{
    return std::min<std::size_t>(platform::UsableCores(), count);
}

void OnAllCores(std::size_t count, const std::function<void(std::size_t, std::size_t)>& fn)
{
    std::atomic<std::size_t> next{0};
    auto work = [&](std::size_t worker) {
        // Threads draw the next index as they finish one, so a large file holds up only the thread
        // that reads it.
        for (std::size_t i = next++; i < count; i = next++)
            fn(i, worker);
    };
    const std::size_t threads = CoresFor(count);
    std::vector<std::thread> helpers;
    for (std::size_t t = 1; t < threads; ++t)
        helpers.emplace_back(work, t);
    work(0);
    // The helpers use next and fn by reference, so they must end before this function returns.
    for (auto& h : helpers)
        h.join();
}

FileCheck::FileCheck(std::vector<QString> paths, std::optional<DigestRecord> record)
    : m_paths(std::move(paths)), m_record(std::move(record))
{
}

void FileCheck::Look(Item& item, const QString& path) const
{
    item.identity = platform::IdentifyFile(path.toStdU16String());
    // With known left unset, Run hashes the file if it has an identity; without one its digest
    // stays unset.
    if (!item.identity || !m_record)
        return;
    const auto it = m_record->files.find(path);
    if (it != m_record->files.end() && it->second.identity == *item.identity &&
        !IsRacy(*item.identity, m_record->recordedNs))
        item.known = it->second;
}

void FileCheck::Hash(Item& item, const QString& path, const std::atomic<bool>* stop, unsigned char* buffer)
{
    auto file = platform::InputFile::Open(path.toStdU16String());
    if (!file) {
        item.digest = QString(); // there, but not to be read
        return;
    }
    const auto before = file->Identity();
    FileDigests md5(true, false, false);
    for (;;) {
        // A stop leaves the digest unset, which does no harm because Run then gathers nothing.
        if (stop && stop->load())
            return;
        const std::int64_t n = file->Read(buffer, kBlock);
        if (n <= 0)
            break; // a read error ends the reading, as for any digest of a file
        md5.Update(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
        m_bytesHashed += n;
    }
    item.digest = md5.Finish().md5;
    // Remembered only when nothing changed the file while it was read.
    const auto after = file->Identity();
    if (before && after && *before == *after)
        item.hashed = RememberedFile{*after, *item.digest, QString()};
}

void FileCheck::Run(const std::atomic<bool>* stop)
{
    m_items.assign(m_paths.size(), Item{});
    OnAllCores(m_paths.size(), [&](std::size_t i, std::size_t) {
        if (!stop || !stop->load())
            Look(m_items[i], m_paths[i]);
    });
    std::vector<std::size_t> toHash;
    std::int64_t bytes = 0;
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        Item& item = m_items[i];
        if (item.known)
            item.digest = item.known->md5;
        else if (item.identity) {
            toHash.push_back(i);
            bytes += item.identity->size;
        }
    }
    // Stored once the sum is complete, so a progress reader never sees a partial total.
    m_bytesToHash = bytes;
    // One buffer per thread, made on first use and kept for its later files; worker numbers stay
    // below this same CoresFor count.
    std::vector<std::unique_ptr<unsigned char[]>> buffers(CoresFor(toHash.size()));
    OnAllCores(toHash.size(), [&](std::size_t k, std::size_t worker) {
        if (!buffers[worker])
            buffers[worker] = std::make_unique<unsigned char[]>(kBlock);
        Hash(m_items[toHash[k]], m_paths[toHash[k]], stop, buffers[worker].get());
    });
    // After a stop, Digests and Remembered keep what they held before this run.
    m_stopped = stop && stop->load();
    if (m_stopped)
        return;

    m_filesHashed = toHash.size();
    m_digests.clear();
    m_remembered.clear();
    m_remembered.reserve(m_items.size());
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        Item& item = m_items[i];
        m_digests.push_back(item.digest);
        if (item.known)
            m_remembered[m_paths[i]] = *item.known;
        else if (item.hashed)
            m_remembered[m_paths[i]] = *item.hashed;
    }
    const std::size_t before = m_record ? m_record->files.size() : 0;
    // When nothing was hashed, every kept entry came from the record, so a different size means
    // entries were dropped: 5 recorded and 4 kept is a change.
    m_changed = m_filesHashed > 0 || m_remembered.size() != before;
}
