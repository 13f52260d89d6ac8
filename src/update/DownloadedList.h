#pragma once
// The update list as the download left it, read from its file once: the bytes its
// signature is checked against are the bytes that are parsed.

#include <optional>

#include <QByteArray>
#include <QString>

#include "update/UpdateList.h"

class AppDatas;

struct DownloadedList {
    QString path;
    bool present = false;            // false: no path, or no file there (the list is empty)
    std::optional<QByteArray> bytes; // unset when the file is there but cannot be read whole
                                     // within kMaxUpdateListBytes

    // The bytes for the signature check: none when they could not be read.
    QByteArray Bytes() const { return bytes.value_or(QByteArray()); }
};

DownloadedList ReadDownloadedList(const QString& path);

// The list read from those bytes, its save paths expanded through store, as ReadUpdateList
// reads the file: the empty list when there is none, the error on the file's path when it
// cannot be read or used.
ReadOutcome<UpdateList> ParseDownloadedList(const DownloadedList& list, bool loadFullPack, AppDatas& store);
