#pragma once
// Where a client package or resource file is received before it takes its save path's
// place: a file of its own beside the save path (".<name>.part"), which is moved over the
// save path only when it is whole, i.e. as long as the answer announced and with the
// digests the list gives. Until then the file at the save path stays as it was.
//
// A file received from an answer that carried a validator (ETag, else Last-Modified) and
// "Accept-Ranges: bytes" can be continued by a later attempt or a later run: what that
// needs (address, validator, listed size, digests) is kept in a record beside it
// (".<name>.part.json"), written before the file's first byte. A record that does not
// match the listed file makes the file be discarded, never trusted. The digests are
// worked out while the bytes are written; a continued file's bytes already there are read
// once, when it is continued; a large file's on a thread of their own (FileDigests). Before
// the file takes the save path's place, what is on disk is read back and compared, piece by
// piece, with what went into the digests (by a checksum far faster than the digests), so
// that only the bytes that are there, and were checked, are ever placed.
//
// A save path's received file is written by one job at a time (SavePathClaim), and opened
// by it alone (OutputFile). A name too long to bear ".<name>.part.json" beside it within
// the file system's limit of 255 bytes gets a received-file name made of its digest.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "update/DigestRecord.h"
#include "update/FileDigests.h"

namespace platform {
class OutputFile;
}

// What the kept record says of a received file.
struct ReceiptRecord {
    QString url;
    QString validator; // the If-Range value: an ETag as sent, or a Last-Modified date
    std::int64_t size = 0;
    QString md5;
    QString sha256;
    // The SHA-256 of the chunk index the file is being built from, chunk by chunk (copied
    // from an older copy or fetched by range); empty for a file received as one answer.
    // Such a file is always a prefix of the listed file, checked chunk by chunk, and needs
    // no validator to be continued.
    QString chunks;
    bool operator==(const ReceiptRecord&) const = default;
};

QString ReceivedPathFor(const QString& savePath);
QString ReceiptRecordPathFor(const QString& savePath);
// The record kept for the save path's received file; nothing when there is none or it
// cannot be read as one.
std::optional<ReceiptRecord> ReadReceiptRecord(const QString& savePath);
// Removes the received file and its record; only regular files are removed (whatever else
// stands there is left as it is).
void DiscardReceived(const QString& savePath);
// For the plan, when it meets a listed file: its received file is removed unless the file
// still has to be fetched and the record is for exactly this entry.
void PruneReceived(const QString& savePath, const ReceiptRecord& entry, bool fetched);

// Removes the received files (with their records) in the folders of these save paths that
// none of them owns: those of entries that left the list. Only a received file whose
// record reads as one is removed; nothing else in the folders is touched.
void SweepReceived(const QStringList& savePaths);

// Whether the file at the path holds exactly what the entry lists: its size and the
// digests it gives (MD5 in either letter case).
bool FileMatches(const QString& path, const ReceiptRecord& entry, const std::atomic<bool>* stop = nullptr);

// One job at a time for a save path within the launcher: its holder alone receives the
// file beside it and places it. Released when destroyed.
class SavePathClaim {
public:
    // Waits while another job holds the path; null when stop was set first. waited tells
    // whether another job held it when asked.
    static std::unique_ptr<SavePathClaim> Take(const QString& savePath, const std::atomic<bool>& stop,
                                               bool& waited);
    // Null at once when another job holds the path.
    static std::unique_ptr<SavePathClaim> TryTake(const QString& savePath);
    ~SavePathClaim();
    SavePathClaim(const SavePathClaim&) = delete;
    SavePathClaim& operator=(const SavePathClaim&) = delete;
    const QString& SavePath() const { return m_savePath; }

private:
    explicit SavePathClaim(QString savePath) : m_savePath(std::move(savePath)) {}
    QString m_savePath;
};

// True when nothing stands at the save path, or a regular file or a link that a received
// file may replace (the link itself, never what it leads to); a folder, pipe or device
// there fails the download.
bool SavePathTakesAFile(const QString& savePath);

// Whether a 206 answer continues a file of `size` bytes that holds `from`: its
// Content-Range ("bytes first-last/total") runs from `from` to the file's end, and its
// length is what is left.
bool ContinuesFile(const QString& contentRange, std::int64_t length, std::int64_t from, std::int64_t size);

class ReceivedFile {
public:
    // The listed file: its save path, and its address, listed size and digests (the
    // entry's validator is not used).
    ReceivedFile(const QString& savePath, ReceiptRecord entry);
    ~ReceivedFile();
    ReceivedFile(const ReceivedFile&) = delete;
    ReceivedFile& operator=(const ReceivedFile&) = delete;

    // At the job's start: the bytes a received file of an earlier run brings, when its
    // record matches the entry and it can be continued; any other one is discarded.
    std::int64_t Prepare();

    // Where the next request starts: 0 for the whole file, else a range from that byte
    // with Validator() as If-Range.
    std::int64_t From() const { return m_resumable ? m_size : 0; }
    QString Validator() const { return m_validator; }

    // Before a request from From(): the digests are brought up to the bytes already there
    // (read once per job). False when the file cannot be read or stop was set: the file is
    // then received from the start.
    bool CoverPrefix(const std::atomic<bool>& stop);

    // The answer continues the file from From() (a 206 that matched): opened at its end.
    bool OpenToContinue();
    // The answer brings the whole file from its first byte: any earlier record and bytes
    // go; with a validator (empty: none) a record is written before the first byte, so
    // that the file can be continued later. chunks: the SHA-256 of the chunk index the file
    // is built from (empty: none); with it a record is written even without a validator.
    bool OpenFromStart(const QString& validator, const QString& chunks = {});
    // A file built from a chunk index: keeps the server's validator in its record (once
    // one is known), so that a whole-file answer can continue it with If-Range.
    void KeepValidator(const QString& validator);
    // Before a continued file is opened: cuts it back to its first `length` bytes (those
    // found right); its digests are worked out again by CoverPrefix. 0 starts it over.
    bool CutTo(std::int64_t length);

    // Writes bytes at the end and adds them to the digests. False when not all were written
    // (the file can then not be continued).
    bool Write(const char* data, std::size_t size);
    std::int64_t Size() const { return m_size; }
    bool IsOpen() const { return m_file != nullptr; }

    enum class Result { Placed, Short, Mismatch, NotPlaced };
    // The attempt's body has ended: closes the file; when it holds `length` bytes and its
    // digests match, both as written and as read back from disk, it takes the save path's
    // place (Placed). A digest mismatch discards it (Mismatch); a short file stays to be
    // continued (Short); NotPlaced: the move failed.
    Result Finish(std::int64_t length, const std::atomic<bool>* stop = nullptr);
    // After Placed: the placed file's identity and the digests worked out as it arrived
    // (nothing when no MD5 was listed or its identity could not be had).
    const std::optional<RememberedFile>& Placed() const { return m_placed; }
    // Ends an attempt without judging it (the file stays as it is).
    void Close();
    // The file cannot be continued (a refused range, a doubtful answer): it and its record
    // go, and the next attempt receives the file from the start.
    void StartOver();
    // The job has failed finally: the file stays only when it can be continued.
    void EndFailed();

private:
    void ResetDigests();
    // Whether the file on disk holds, piece by piece, what went into the digests.
    bool SameOnDisk(const std::atomic<bool>* stop) const;
    void NoteSegment(const char* data, std::size_t size);
    // The record (when one may be there) and the received file go; only regular files.
    void RemoveRecord();
    void Discard();

    ReceiptRecord m_entry;
    QString m_savePath;
    QString m_path;
    std::unique_ptr<platform::OutputFile> m_file;
    std::int64_t m_size = 0;     // bytes in the file
    std::int64_t m_hashed = -1;  // bytes the digests cover; -1: not in step with the file
    bool m_resumable = false;    // a record is kept and the file holds a clean prefix
    QString m_validator;
    QString m_chunks; // the record's chunk index, when the file is built from one
    bool m_recordMayBeThere = true; // false once known absent: no look needed to remove it
    std::unique_ptr<FileDigests> m_digests;
    std::optional<RememberedFile> m_placed;
    // The pieces that went into the digests, in order: their sizes and checksums.
    struct Segment {
        std::size_t size;
        std::size_t checksum;
    };
    std::vector<Segment> m_segments;
};
