#pragma once
// The digests of the listed files as they are on disk, for the resource plan: a file whose
// identity is what the digest record remembers (and not racy) is taken at its remembered
// MD5 without being read; every other one is hashed. First every file's identity is
// looked at, then the files to hash are read in large sequential blocks on all cores.
// Progress (bytes to hash, bytes hashed) may be read from any thread while it runs, and
// a stop ends it within one block per thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QString>

#include "update/DigestRecord.h"

class FileCheck {
public:
    // record: what was remembered; none to hash every file (a verify).
    FileCheck(std::vector<QString> paths, std::optional<DigestRecord> record);

    // Blocks until every file is done or stop (may be null) is set.
    void Run(const std::atomic<bool>* stop = nullptr);

    std::int64_t BytesToHash() const { return m_bytesToHash.load(); } // known once the looks are done
    std::int64_t BytesHashed() const { return m_bytesHashed.load(); }
    bool Stopped() const { return m_stopped; }

    // After Run, one per path: the MD5 of the file (empty when it cannot be read), or
    // nothing when no regular file is there.
    const std::vector<std::optional<QString>>& Digests() const { return m_digests; }
    // After Run: the entries of the listed files to remember from now on (the remembered
    // ones still true, and those hashed whose identity stayed the same while read).
    const RememberedFiles& Remembered() const { return m_remembered; }
    std::size_t FilesHashed() const { return m_filesHashed; }
    // Whether the remembered knowledge changed: a file hashed, or an entry dropped.
    bool Changed() const { return m_changed; }

    // Blocks read at a time: large, for sequential reads with few system calls, and still
    // within the second-level cache while they are hashed.
    static constexpr std::size_t kBlock = 256 * 1024;

private:
    struct Item {
        std::optional<platform::FileIdentity> identity;
        std::optional<RememberedFile> known; // remembered, still true
        std::optional<RememberedFile> hashed;
        std::optional<QString> digest;
    };
    void Look(Item& item, const QString& path) const;
    void Hash(Item& item, const QString& path, const std::atomic<bool>* stop, unsigned char* buffer);

    std::vector<QString> m_paths;
    std::optional<DigestRecord> m_record;
    std::vector<Item> m_items;
    std::vector<std::optional<QString>> m_digests;
    RememberedFiles m_remembered;
    std::atomic<std::int64_t> m_bytesToHash{0};
    std::atomic<std::int64_t> m_bytesHashed{0};
    std::size_t m_filesHashed = 0;
    bool m_stopped = false;
    bool m_changed = false;
};

// The threads OnAllCores uses for count items: one per core, no more than items.
std::size_t CoresFor(std::size_t count);
// Runs fn(i, worker) for i in [0, count) on CoresFor(count) threads (the caller's among
// them); worker numbers the thread, from 0.
void OnAllCores(std::size_t count, const std::function<void(std::size_t, std::size_t)>& fn);
