#pragma once
// A listed file received from the chunks an older copy at its save path shares with it:
// the file's chunk index (`<url>.chunks`, checked against the SHA-256 the list gives) is
// fetched, the old copy cut by the same rule, every chunk it has copied into the received
// file, the blocks of the others that the old copy still has where they were copied too
// (BlockReuse), and the rest fetched by range (neighbouring missing pieces in one request,
// one range per request on the worker's connection). The file then takes the save path's place only
// when its length and listed digests are right, as a whole download does; until then the
// old copy is not touched.
//
// The received file is written in the new file's order, and every chunk is checked against
// the index at its end before it is written (but for a chunk the cut found whole in the old
// copy with that very digest, which is copied as it is read): the file is always a prefix
// of the new file, cut at a chunk boundary, and a chunk whose bytes do not match is never
// kept but fetched again by itself. The file's record says it is built from the index, so that a later
// attempt or run (after a cut or a kill) reads the prefix back against the index, keeps it
// up to its last right chunk and plans only the rest.
//
// Each request is one of the job's attempts, with the same rule, pacing and mirror choice
// as a whole download's. Anything that stops the reuse short of that (no old copy or index,
// the index missing, too long or not the listed one, a server that answers a range with
// something else, a file that does not check) is traced and hands the job to the whole-file
// path, which continues from the checked prefix where it can.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QFile>
#include <QString>

#include "platform/HttpConnection.h"
#include "update/AttemptVerdict.h"
#include "update/ChunkIndex.h"
#include "update/ReusePlan.h"

class DownloadQueue;
class Sha256;
struct DownloadJob;

// Whether the job may be received so: the client package or a resource, with an index
// listed and listed digests, and a regular file at its save path (the package run before
// stays where it was saved). A received file of an earlier attempt or run is continued.
bool MayReuseOldCopy(const DownloadJob& job);

class OldCopyReuse {
public:
    // `pace` is asked before each piece fetched, the index's included (false: stop).
    OldCopyReuse(DownloadJob& job, DownloadQueue& queue, const std::atomic<bool>& stop,
                 std::function<bool(std::size_t)> pace);
    ~OldCopyReuse();
    OldCopyReuse(const OldCopyReuse&) = delete;
    OldCopyReuse& operator=(const OldCopyReuse&) = delete;

    // False once the reuse was given up: the whole-file path takes the job from there.
    bool Active() const { return m_active; }

    // One attempt at `address` (the job's url or a mirror's address of it), of `addresses`
    // the job has: the index when it is not had yet, then the file from where it stands,
    // until it is placed (Done) or a request fails (Retry, judged as a whole download's
    // attempt). counted: false when the reuse was given up before anything could be held
    // against the server; the whole-file path then follows at once.
    AttemptVerdict Attempt(platform::HttpConnection& http, const QString& address, int addresses,
                           std::int64_t rate, bool& counted);

private:
    enum class Fed { Yes, Wrong, Failed };
    class RangeSink;

    bool FetchIndex(platform::HttpConnection& http, const QString& address, std::int64_t rate,
                    AttemptVerdict& verdict, bool& refused);
    // Once the index is had: the old copy cut, the plan made, the received file opened
    // (a prefix from before read back against the index). False: reuse given up.
    bool Start();
    // Adds bytes at the file's end to the chunk being filled; a whole chunk that matches
    // the index goes into the received file.
    Fed Feed(const char* data, std::size_t size);
    void DropChunk();
    std::int64_t Pos() const; // the next byte of the new file to be had
    bool CopyFromOld(std::int64_t to, std::int64_t oldAt);
    // Whether the cut found `chunk` itself (its length and SHA-256) at oldOffset in the old copy.
    bool OldCopyHas(std::int64_t oldOffset, const ChunkEntry& chunk) const;
    AttemptVerdict Fetch(platform::HttpConnection& http, const QString& address, std::int64_t rate,
                         std::int64_t to);
    // Ends the reuse; the received file keeps its checked prefix.
    void GiveUp(const QString& why);
    std::size_t ChunkOf(std::int64_t offset) const;
    // The plan's bytes from the old copy at or after `pos`.
    std::int64_t ReusedFrom(std::int64_t pos) const;
    // A progress notice: the bytes still to be copied count as done already.
    void Note(std::int64_t network, bool wake);

    DownloadJob& m_job;
    DownloadQueue& m_queue;
    const std::atomic<bool>& m_stop;
    const std::function<bool(std::size_t)> m_pace;
    bool m_active = true;
    bool m_started = false;
    int m_indexFailures = 0;
    std::vector<ChunkEntry> m_chunks;
    std::vector<std::int64_t> m_starts; // each chunk's first byte, then the file's size
    ReusePlan m_plan;
    std::vector<ChunkEntry> m_oldChunks;   // the old copy's, as cut
    std::vector<std::int64_t> m_oldStarts; // each one's first byte there, then its end
    QByteArray m_copy;                     // a known chunk on its way from the old copy
    std::vector<std::int64_t> m_reusedAfter; // per range: the old copy's bytes in it and after it
    QFile m_old;
    // The chunk being filled: its bytes so far (kept across attempts of one run) and their
    // digest.
    std::size_t m_chunk = 0;
    QByteArray m_buffer;
    std::unique_ptr<Sha256> m_sha;
    std::int64_t m_aloneAt = -1; // a chunk's first byte: that chunk is fetched by itself next
};
