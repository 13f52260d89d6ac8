/*
 * Reads the update list file into memory once and parses it from those bytes. A missing file gives
 * an empty list without an error, while one that cannot be read whole or parsed gives an error
 * naming its path.
 */
#include "update/DownloadedList.h"

#include <QFile>

#include "util/Folders.h"

DownloadedList ReadDownloadedList(const QString& path)
{
    DownloadedList list{path, !path.isEmpty() && FileExists(path), std::nullopt};
    if (!list.present)
        return list;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxUpdateListBytes)
        return list;
    // One byte more than the limit is asked for, so a file that grew after the size check is still
    // noticed and refused.
    QByteArray bytes = file.read(kMaxUpdateListBytes + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > kMaxUpdateListBytes)
        return list;
    list.bytes = std::move(bytes);
    return list;
}

ReadOutcome<UpdateList> ParseDownloadedList(const DownloadedList& list, bool loadFullPack, AppDatas& store)
{
    if (!list.present)
        return {};
    if (!list.bytes)
        return {UpdateList(), ReadError{list.path, QStringLiteral("cannot be read within 64 MiB")}};
    UpdateList read;
    if (!ParseUpdateList(*list.bytes, loadFullPack, store, read))
        return {UpdateList(),
                ReadError{list.path, QStringLiteral("not well-formed UTF-8 XML, a save path that cannot be used, "
                                                    "or two files sharing one")}};
    return {std::move(read), std::nullopt};
}
