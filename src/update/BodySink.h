#pragma once
// Receives one answer's body for a job in chunks of CDownloadThread::kChunkSize, under the
// queue's rate cap, with a progress notice per chunk, and judges the attempt when the
// transport has ended. The answer is checked (AnswerCheck) and the file opened when its
// first bytes come, or at the end when none came. What the body goes into is the
// subclass's: FileSink (a received file beside the save path) or ListSink (the update list
// or its signature, a fresh file of its own).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

#include <QString>
#include <QStringList>

#include "platform/HttpConnection.h"
#include "update/AnswerCheck.h"
#include "update/AttemptVerdict.h"

class CDownloadThread;
class DownloadQueue;
struct DownloadJob;

class BodySink : public platform::HttpBodySink {
public:
    // What an attempt's sink works with. chunk: the worker's buffer of kChunkSize bytes, kept
    // from job to job. from: the byte the request asked the body from (0: the whole file).
    // at: the job's address the attempt went to (0: its url, then its mirrors).
    struct Setup {
        CDownloadThread& worker;
        const platform::HttpConnection& http;
        const std::atomic<bool>& stop;
        DownloadQueue& queue;
        DownloadJob& job;
        char* chunk;
        std::int64_t from;
        int at;
    };
    explicit BodySink(const Setup& setup);

    int At() const { return m_at; }
    std::int64_t From() const { return m_from; }
    DownloadJob& Job() const { return m_job; }
    // The transfer runs from now on (the request may have gone out earlier).
    void Started();
    std::chrono::microseconds Took() const;
    bool WroteAny() const { return m_wroteAny; }

    bool OnBody(const char* data, std::size_t size) override;
    // A stop; or, with mirrors, an answer that has not begun while another of the file's
    // servers is known to serve (MirrorPool::NoAnswer): the file goes on from there.
    bool Cancelled() override;

    // The last step, once the transport has ended with outcome: the buffered bytes are
    // written, the file closed, and the attempt judged. A response without body bytes is
    // judged here: an empty or refused one fails; one that promised bytes and sent none
    // gets its file and fails as short.
    AttemptVerdict Finish(platform::HttpOutcome outcome);

protected:
    // The answer passed or failed its check: opens what the body goes into. False fails
    // the attempt (m_localFault when it is no fault of the server's).
    virtual bool Open(const AnswerCheck& check) = 0;
    virtual bool Write(const char* data, std::size_t size) = 0;
    // Judges a received body, once written (ok: nothing went wrong so far).
    virtual void Conclude(AttemptVerdict& verdict, bool ok) = 0;

    // Makes the save path's missing folders.
    void MakeFolders() const;

    const platform::HttpConnection& m_http;
    const std::atomic<bool>& m_stop;
    DownloadJob& m_job;
    const std::int64_t m_from;
    std::int64_t m_length = 0; // the announced length; -1: none (chunked or ended by closing)
    bool m_localFault = false; // the file could not be made or written: no fault of the server's
    bool m_tooLong = false;    // more came than the file may hold
    bool m_tooSlow = false;    // with mirrors: given up for a far faster server
    bool m_wroteAny = false;
    bool m_lastChunkWritten = false;

private:
    bool Accept();
    // Writes what is buffered / one chunk with its progress notice. False when the write
    // fails or a stop was requested.
    bool WriteChunk();
    bool WriteChunk(const char* data, std::size_t size);
    // With mirrors, about once a second: whether this server sends far slower than another
    // of the file's; the attempt then ends and the file goes on from another.
    bool FarSlower();
    std::optional<std::int64_t> RetryAfter() const;

    CDownloadThread& m_worker;
    DownloadQueue& m_queue;
    char* m_chunk;
    const int m_at;
    QStringList m_addresses; // with mirrors: every address of the job
    std::chrono::steady_clock::time_point m_started = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point m_lastPaceCheck = m_started;
    bool m_running = false;   // Started: the transfer is being run (not just sent ahead)
    bool m_noAnswer = false;  // given up for want of an answer (Cancelled)
    std::size_t m_filled = 0; // bytes of m_chunk waiting to be written
    bool m_open = false;
    std::int64_t m_most = 0; // the most the file may hold
    int m_status = 0;
    bool m_checked = false;
    bool m_writeFailed = false;
};
