/*
 * Works out the MD5, the SHA-256 or both of a run of bytes, either inside Update on the calling
 * thread or on worker threads fed through a ring of slots. Update fills a slot and raises m_handed
 * when it is full; each worker in Run follows with its own count in m_digested, and the slower one
 * decides when a slot may be filled again. Finish hands over the part-filled slot, joins the
 * workers and reads the results, so it must come after the last Update.
 */
#include "update/FileDigests.h"

#include <algorithm>
#include <cstring>

#include "update/CMD5.h"
#include "update/FileBlocks.h"
#include "update/Sha256.h"

bool SameMd5(const QString& computed, const QString& listed)
{
    return computed.compare(listed, Qt::CaseInsensitive) == 0;
}

bool FileDigests::Result::Matches(const QString& listedMd5, const QString& listedSha256) const
{
    return (listedMd5.isEmpty() || SameMd5(md5, listedMd5)) && (listedSha256.isEmpty() || sha256 == listedSha256);
}

FileDigests::Result FileDigests::OfBytes(QByteArrayView bytes, bool md5, bool sha256)
{
    FileDigests digests(md5, sha256, false);
    digests.Update(bytes.data(), static_cast<std::size_t>(bytes.size()));
    return digests.Finish();
}

std::optional<FileDigests::Result> FileDigests::OfFile(const QString& path, bool md5, bool sha256,
                                                       const std::atomic<bool>* stop, std::int64_t* size)
{
    FileDigests digests(md5, sha256, false);
    std::int64_t read = 0;
    const bool ok = ReadFileBlocks(path, stop, [&](const unsigned char* data, std::size_t n) {
        read += static_cast<std::int64_t>(n);
        digests.Update(reinterpret_cast<const char*>(data), n);
    });
    // Written even when the reading failed or was stopped, so the caller learns how far it got.
    if (size)
        *size = read;
    if (!ok)
        return std::nullopt;
    return digests.Finish();
}

FileDigests::FileDigests(bool md5, bool sha256, bool background)
    : m_md5(md5 ? std::make_unique<CMD5>() : nullptr), m_sha256(sha256 ? std::make_unique<Sha256>() : nullptr)
{
    if (!background || (!md5 && !sha256))
        return;
    m_slots.resize(kSlots);
    for (Slot& slot : m_slots)
        slot.bytes = std::make_unique<char[]>(kSlotSize);
    m_workers = md5 && sha256 ? 2 : 1;
    for (std::size_t w = 0; w < m_workers; ++w)
        m_threads.emplace_back([this, w] { Run(w); });
}

FileDigests::~FileDigests()
{
    // After Finish no threads are left. Otherwise they must be joined here: destroying a joinable
    // std::thread ends the program.
    if (m_threads.empty())
        return;
    {
        std::lock_guard lock(m_lock);
        m_dropping = true;
    }
    m_handedOver.notify_all();
    for (std::thread& t : m_threads)
        t.join();
}

void FileDigests::Digest(const char* data, std::size_t size)
{
    if (m_md5)
        m_md5->Update(data, size);
    if (m_sha256)
        m_sha256->Update(data, size);
}

std::uint64_t FileDigests::Slowest() const
{
    // With a single worker m_digested[1] stays 0, and taking the minimum would leave Update
    // waiting for good after eight slots.
    return m_workers == 2 ? std::min(m_digested[0], m_digested[1]) : m_digested[0];
}

void FileDigests::Update(const char* data, std::size_t size)
{
    if (m_threads.empty()) {
        Digest(data, size);
        return;
    }
    while (size > 0) {
        Slot* slot = nullptr;
        {
            std::unique_lock lock(m_lock);
            // With 10 slots handed over and 3 digested by the slower worker, 7 are in use and slot
            // 10 % 8 = 2 is free; with 2 digested all 8 are in use, and Update waits.
            m_freed.wait(lock, [this] { return m_handed - Slowest() < kSlots; });
            slot = &m_slots[m_handed % kSlots];
        }
        const std::size_t take = std::min(size, kSlotSize - m_fillSize);
        std::memcpy(slot->bytes.get() + m_fillSize, data, take);
        m_fillSize += take;
        data += take;
        size -= take;
        if (m_fillSize == kSlotSize) {
            {
                std::lock_guard lock(m_lock);
                slot->size = m_fillSize;
                m_fillSize = 0;
                ++m_handed;
            }
            m_handedOver.notify_all();
        }
    }
}

void FileDigests::Run(std::size_t worker)
{
    const bool both = m_workers == 1;
    std::unique_lock lock(m_lock);
    for (;;) {
        m_handedOver.wait(lock, [&] { return m_digested[worker] < m_handed || m_ending || m_dropping; });
        // Dropping ends the worker with slots left; ending does so only once it has caught up with
        // m_handed.
        if (m_dropping || m_digested[worker] == m_handed)
            return;
        const Slot& slot = m_slots[m_digested[worker] % kSlots];
        // The slot can be read unlocked: Update cannot reach it again until this worker's count
        // moves past it.
        lock.unlock();
        if (both)
            Digest(slot.bytes.get(), slot.size);
        else if (worker == 0)
            m_md5->Update(slot.bytes.get(), slot.size);
        else
            m_sha256->Update(slot.bytes.get(), slot.size);
        lock.lock();
        ++m_digested[worker];
        m_freed.notify_one();
    }
}

FileDigests::Result FileDigests::Finish()
{
    if (!m_threads.empty()) {
        {
            std::lock_guard lock(m_lock);
            // The slot being filled, if it holds anything, goes too; there is room for it,
            // since the receiving side only fills a slot while one is free.
            if (m_fillSize > 0) {
                m_slots[m_handed % kSlots].size = m_fillSize;
                m_fillSize = 0;
                ++m_handed;
            }
            m_ending = true;
        }
        m_handedOver.notify_all();
        for (std::thread& t : m_threads)
            t.join();
        // Leaves the destructor nothing to join.
        m_threads.clear();
    }
    Result result;
    if (m_md5) {
        m_md5->Final();
        result.md5 = QString::fromStdString(m_md5->HexDigest());
    }
    if (m_sha256)
        result.sha256 = m_sha256->HexDigest();
    return result;
}
