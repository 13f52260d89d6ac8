#pragma once
// The operator's update list: base address, client version, extra game parameters, the
// client package and the resource packs.

#include <cstdint>

#include <QList>
#include <QString>
#include <QStringList>

#include "util/ReadError.h"

struct UpdateFile {
    QString file;          // path relative to the list's url, folders separated by "/"
    std::int64_t size = 0; // bytes (any signed 64-bit decimal); the most a download may bring
    QString md5;           // 32 lower-case hex digits, compared as exact text
    QString savePath;      // already expanded: the client's folder, or a resource's full path
    QString listedSavePath; // as the list writes it, path variables unexpanded
    QString sha256{};       // optional: 64 lower-case hex digits the file must also match; empty when absent
    QString chunks{};       // optional: SHA-256 (64 lower-case hex) of the file's chunk index `<file>.chunks`
};

struct ResourcePack {
    QString name;
    QList<UpdateFile> files;
};

struct UpdateList {
    QString url;
    // Further base addresses, in the listed order, each serving what url serves
    // (<mirror url="..."/> children of config). Where bytes come from only: the digests
    // decide what is placed. Kept only from a signed list (UpdateRun drops them otherwise).
    QStringList mirrors;
    QString ver;
    QString addtionalParams;
    UpdateFile client;
    QList<ResourcePack> packs;
};

class AppDatas;

// A longer update list is refused unread.
constexpr qint64 kMaxUpdateListBytes = 64 * 1024 * 1024;

// Reads the downloaded list, its save paths expanded through store. A missing file or
// empty path gives the empty list; any other failure gives the error on path (the
// launcher ends with its box): among them a list longer than kMaxUpdateListBytes, one with
// a save path the launcher cannot use (SavePathProblem: a ".." step, a path not absolute
// once expanded), and one that lists different files at one save path
// (FindSavePathClashes).
ReadOutcome<UpdateList> ReadUpdateList(const QString& path, bool loadFullPack, AppDatas& store);

// What tells save paths apart: the path with "/" for every separator and no empty or "."
// steps, so that two spellings of one file compare equal.
QString SavePathKey(const QString& savePath);

// Resource files of a list that name one save path (compared by SavePathKey): the path, the
// listed `file` of each entry, and whether they all list the same file (size and digests),
// so that they are one download. Entries listing different files at one path make the list
// unusable: whichever came last would decide what the player keeps.
struct SavePathClash {
    QString savePath;       // expanded, as the first entry gives it
    QString listedSavePath; // as the list writes it in the first entry
    QStringList files;
    bool sameFile = true;
    // One line for the operator's tool.
    QString Describe() const;
};
QList<SavePathClash> FindSavePathClashes(const UpdateList& list);
// The clashes of both lists read from one document (with and without the full packs), each
// save path once.
QList<SavePathClash> MergeSavePathClashes(const QList<SavePathClash>& a, const QList<SavePathClash>& b);

// The same reading of a list already in memory: false when it would have given an error.
// clashes, when given, receives every save path listed twice.
bool ParseUpdateList(const QByteArray& bytes, bool loadFullPack, AppDatas& store, UpdateList& list,
                     QList<SavePathClash>* clashes = nullptr);
// Expands the listed save paths again (the install record may have changed since the list
// was read). False, with the paths expanded, when one of them cannot be used
// (SavePathProblem; each such entry is traced), or two entries list different files at one
// save path.
bool ExpandSavePaths(UpdateList& list, AppDatas& store);

// Why the launcher cannot save a file at its expanded save path, empty when it can: a ".."
// step in the path or in the file would reach outside its folder; a path that is not
// absolute would land in whatever folder the launcher was started from. A resource
// listed under %InstallPath% before the game's first install (the store has no game
// folder yet) waits: it is expanded again once the client is in.
QString SavePathProblem(const UpdateFile& f, bool resource, const AppDatas& store);

// The list's entries as written: save paths neither expanded nor judged. False when it does
// not parse or read as a list.
bool ParseUpdateListEntries(const QByteArray& bytes, bool loadFullPack, UpdateList& list);
