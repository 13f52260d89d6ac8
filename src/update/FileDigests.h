#pragma once
// The digests of a file being received (MD5, and SHA-256 when the list gives one), worked
// out as its bytes are written. For a large file on threads of their own (the MD5 on one,
// the SHA-256 on another): the bytes are copied into one of a few slots and the receiving
// thread goes on at once, so receiving and digesting overlap instead of adding up (MD5 is
// slower than a local network, and the two digests together slower still). A small
// file is digested where its bytes are written, since handing over would cost more than
// it saves.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <QByteArrayView>
#include <QString>

class CMD5;
class Sha256;

// The rule a received file and the client package are judged by: the same MD5 in either
// letter case. (The update plan compares the listed text exactly instead, so a digest
// listed in upper case is fetched on every start.)
bool SameMd5(const QString& computed, const QString& listed);

class FileDigests {
public:
    // Files from this size on are digested on a thread of their own.
    static constexpr std::int64_t kBackgroundFrom = 4 * 1024 * 1024;

    FileDigests(bool md5, bool sha256, bool background);
    ~FileDigests(); // what was handed over and not yet digested is dropped
    FileDigests(const FileDigests&) = delete;
    FileDigests& operator=(const FileDigests&) = delete;

    // Adds bytes; with a thread, waits only while every slot is still being digested.
    void Update(const char* data, std::size_t size);

    struct Result {
        QString md5;    // 32 lower-case hex digits; empty when not asked for
        QString sha256; // 64 lower-case hex digits; empty when not asked for

        // True when these are the listed digests: the MD5 by SameMd5, the SHA-256 as
        // written; a digest not listed (empty) is not compared.
        bool Matches(const QString& listedMd5, const QString& listedSha256) const;
    };
    // Waits until every byte handed over is digested, then gives the digests. Once.
    Result Finish();

    // The digests of a whole file in one reading, on the caller's thread; nothing when it
    // cannot be opened or `stop` (may be null) was set between reads. size: the bytes read.
    // The digests of bytes at hand.
    static Result OfBytes(QByteArrayView bytes, bool md5, bool sha256);
    static std::optional<Result> OfFile(const QString& path, bool md5, bool sha256, const std::atomic<bool>* stop,
                                        std::int64_t* size = nullptr);

private:
    struct Slot {
        std::unique_ptr<char[]> bytes;
        std::size_t size = 0;
    };
    static constexpr std::size_t kSlotSize = 256 * 1024;
    static constexpr std::size_t kSlots = 8;

    void Digest(const char* data, std::size_t size);
    // Worker `worker` of m_threads: with two, the first works out the MD5 and the second the
    // SHA-256 (each alone is slower than a local disk), with one both.
    void Run(std::size_t worker);
    std::uint64_t Slowest() const; // slots the slowest worker has digested; under m_lock

    std::unique_ptr<CMD5> m_md5;
    std::unique_ptr<Sha256> m_sha256;

    // With threads: slots m_handed - k for k in 1..kSlots (in a ring) were handed over, in
    // order; each worker digests them one after another, and a slot is free again once every
    // worker is past it. The receiving side fills the slot after them (m_fillSize bytes so
    // far), which it alone touches until it hands it over.
    std::vector<Slot> m_slots;
    std::uint64_t m_handed = 0;
    std::uint64_t m_digested[2] = {0, 0}; // per worker
    std::size_t m_fillSize = 0;
    bool m_ending = false;     // no more bytes: digest what is left, then end
    bool m_dropping = false;   // given up: end at once, what was handed over goes undigested
    std::mutex m_lock;
    std::condition_variable m_handedOver; // a slot was filled, or the end came
    std::condition_variable m_freed;      // a slot was digested
    std::size_t m_workers = 0; // set before the threads start
    std::vector<std::thread> m_threads;
};
