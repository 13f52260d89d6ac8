#pragma once
// An update list written from the files on disk: the client package and every regular file
// of each pack folder, with sizes and digests, in a fixed order, so the same files and
// options give the same bytes. Chunk indexes that it wrote earlier are not listed.

#include <cstdint>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

constexpr std::int64_t kDefaultChunksMinSize = 8 * 1024 * 1024;

struct ListMakeOptions {
    QString root;                        // DIR: every `file` is relative to it
    QString url;                         // the list's base address
    QString ver;
    QString client;                      // FILE, relative to root
    QList<QPair<QString, QString>> packs; // NAME, SUBDIR (relative to root), in the order given
    // Where the client package is saved, and the folder each pack's files are saved under
    // (each ends with its separator). A player's first install unpacks the client where its
    // package is saved, and %InstallPath% then names that folder.
    QString clientSaveRoot;
    QString saveRoot = QStringLiteral("%InstallPath%");
    bool followLinks = false;            // links found in pack folders taken as what they lead to
    QString params;
    std::uint64_t serial = 1;
    QString expires;                     // empty: none
    bool sha256 = false;
    // A file of at least this many bytes gets its chunk index `<file>.chunks` beside it and
    // the index's SHA-256 as `chunks` on its entry.
    std::int64_t chunksMinSize = kDefaultChunksMinSize;
};

class Findings;

// The default client save root for a game: a folder of the player's own data folder named
// by the game's ID, absolute before anything is installed.
QString DefaultClientSaveRoot(const QString& gameId);

// Why a launcher could not fetch a file listed by this path (relative to the list's url),
// empty when it can: a launcher cuts its addresses at "#" and "?", decodes "%" escapes
// and reads "%" in save paths as variables; it sends a blank as "+" and other characters
// in GBK, which a static server serving the name's UTF-8 bytes answers with 404; and a
// backslash is a folder separator on players' machines.
QString FetchNameProblem(const QString& file);

// The list's bytes; nothing, with the reasons in findings (one line per file), when a file
// cannot be read or listed, or its chunk index cannot be written. Not listed: a name a
// launcher cannot fetch or that is not UTF-8, a link found in a pack folder (unless
// followLinks), anything but a regular file or folder. The client and the pack folders
// named in the options are taken as they are, links included.
std::optional<QByteArray> MakeUpdateList(const ListMakeOptions& options, Findings& findings);
