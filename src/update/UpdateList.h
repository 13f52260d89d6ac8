#pragma once
// The operator's update list: base address, client version, extra game parameters, the
// client package and the resource packs.

#include <cstdint>

#include <QList>
#include <QString>
#include <QStringList>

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

// Reads the downloaded list. A missing file or empty path gives the empty list; any other
// failure ends the program through FatalError with the path and "文件读取错误!": among
// them a list longer than kMaxUpdateListBytes, and one whose file or save path (expanded)
// has a ".." step, since it would reach outside its folder.
// Save paths are expanded through AppDatas::Instance(), or through the given store.
UpdateList ReadUpdateList(const QString& path, bool loadFullPack);
UpdateList ReadUpdateList(const QString& path, bool loadFullPack, AppDatas& store);

// The same reading of a list already in memory, without ending the program: false when it
// would have.
bool ParseUpdateList(const QByteArray& bytes, bool loadFullPack, AppDatas& store, UpdateList& list);
// Expands the listed save paths again (the install record may have changed since the list
// was read). False, with the paths expanded, when one of them, or a file, has a ".." step.
bool ExpandSavePaths(UpdateList& list, AppDatas& store);
