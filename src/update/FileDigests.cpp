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
    m_thread = std::thread([this] { Run(); });
}

FileDigests::~FileDigests()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_lock);
        m_dropping = true;
    }
    m_handedOver.notify_one();
    m_thread.join();
}

void FileDigests::Digest(const char* data, std::size_t size)
{
    if (m_md5)
        m_md5->Update(data, size);
    if (m_sha256)
        m_sha256->Update(data, size);
}

void FileDigests::Update(const char* data, std::size_t size)
{
    if (!m_thread.joinable()) {
        Digest(data, size);
        return;
    }
    while (size > 0) {
        Slot* slot = nullptr;
        {
            std::unique_lock lock(m_lock);
            m_freed.wait(lock, [this] { return m_filled < kSlots; });
            slot = &m_slots[(m_first + m_filled) % kSlots];
        }
        const std::size_t take = std::min(size, kSlotSize - slot->size);
        std::memcpy(slot->bytes.get() + slot->size, data, take);
        slot->size += take;
        data += take;
        size -= take;
        if (slot->size == kSlotSize) {
            {
                std::lock_guard lock(m_lock);
                ++m_filled;
            }
            m_handedOver.notify_one();
        }
    }
}

void FileDigests::Run()
{
    std::unique_lock lock(m_lock);
    for (;;) {
        m_handedOver.wait(lock, [this] { return m_filled > 0 || m_ending || m_dropping; });
        if (m_dropping || m_filled == 0)
            return;
        Slot& slot = m_slots[m_first];
        lock.unlock();
        Digest(slot.bytes.get(), slot.size);
        lock.lock();
        slot.size = 0;
        m_first = (m_first + 1) % kSlots;
        --m_filled;
        m_freed.notify_one();
    }
}

FileDigests::Result FileDigests::Finish()
{
    if (m_thread.joinable()) {
        {
            std::lock_guard lock(m_lock);
            // The slot being filled, if it holds anything, goes too; there is room for it,
            // since the receiving side only fills a slot while one is free.
            if (m_filled < kSlots && m_slots[(m_first + m_filled) % kSlots].size > 0)
                ++m_filled;
            m_ending = true;
        }
        m_handedOver.notify_one();
        m_thread.join();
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
