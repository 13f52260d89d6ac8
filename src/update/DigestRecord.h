#pragma once
// What the launcher remembers of the listed files it hashed or placed: each file's
// identity as it stood then and its digests, so that a start need not read a file whose
// identity is unchanged. One record per game and player, in the player's data folder,
// private to the user; written whole to a fresh file that takes its place. It is a cache:
// anything wrong with it (missing, unreadable, cut short, of another version, too large,
// made for another install folder) makes it ignored and rebuilt, never trusted in part.
//
// Entries whose file changed in the same timestamp tick as the record was written are
// "racy", as in git's index: their identity may hide a later write, so they are hashed
// again.

#include <cstdint>
#include <optional>
#include <unordered_map>

#include <QHash>
#include <QString>

#include "platform/FileIdentity.h"

// A file's identity and digests as they were when it was hashed or placed.
struct RememberedFile {
    platform::FileIdentity identity;
    QString md5;    // 32 lower-case hex digits
    QString sha256; // 64 lower-case hex digits; empty when not worked out
    bool operator==(const RememberedFile&) const = default;
};

// Not noexcept, so that the map keeps each key's hash beside it instead of hashing the
// paths again on every look-up and growth.
struct QStringHash {
    std::size_t operator()(const QString& s) const { return qHash(s); }
};
// By the file's save path, as the plan lists it.
using RememberedFiles = std::unordered_map<QString, RememberedFile, QStringHash>;

struct DigestRecord {
    RememberedFiles files;
    // When the record was written (its own modification time, ns since 1970): the moment
    // its entries count as recorded.
    std::int64_t recordedNs = 0;
};

// Where the game's record lies: the player's data folder, then QuorvelGames\<game id>.
// Empty when the player has no data folder.
QString DigestRecordPath(const QString& gameId);

// The record at path when it is whole, of this version and made for installFolder;
// nothing otherwise. A link at the path is not followed.
std::optional<DigestRecord> ReadDigestRecord(const QString& path, const QString& installFolder);

// Writes the files' entries for installFolder: the folder is made private (0700), the
// record written to a fresh file of the user's own (0600) that replaces whatever stood at
// the path (a link there is replaced, not written through). False when it could not be.
bool WriteDigestRecord(const QString& path, const QString& installFolder, const RememberedFiles& files);

// Whether an entry recorded at recordedNs may hide a write: its file's change time is not
// safely older than the moment, i.e. not older by the file system's timestamp
// granularity (two seconds where the times carry no fraction of a second, as on FAT).
bool IsRacy(const platform::FileIdentity& identity, std::int64_t recordedNs);
