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
    QString saveRoot = QStringLiteral("%InstallPath%"); // the game's folder, with its separator
    QString params;
    std::uint64_t serial = 1;
    QString expires;                     // empty: none
    bool sha256 = false;
    // A file of at least this many bytes gets its chunk index `<file>.chunks` beside it and
    // the index's SHA-256 as `chunks` on its entry.
    std::int64_t chunksMinSize = kDefaultChunksMinSize;
};

class Findings;

// The list's bytes; nothing, with the reasons in findings, when a file cannot be read or
// its chunk index cannot be written.
std::optional<QByteArray> MakeUpdateList(const ListMakeOptions& options, Findings& findings);
