#pragma once
// An update list written from the files on disk: the client package and every regular file
// of each pack folder, with sizes and digests, in a fixed order, so the same files and
// options give the same bytes.

#include <cstdint>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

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
};

class Findings;

// The list's bytes; nothing, with the reasons in findings, when a file cannot be read.
std::optional<QByteArray> MakeUpdateList(const ListMakeOptions& options, Findings& findings);
