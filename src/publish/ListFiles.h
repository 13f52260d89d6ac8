#pragma once
// Every file of an update list: the client and the files of all packs, "first_packs" and
// "full_packs" alike, in the order of the list.

#include <QByteArray>
#include <QList>

#include "update/UpdateList.h"

class AppDatas;

// readable: false (and no files) when the launcher's reader refuses the list.
QList<UpdateFile> AllFiles(const QByteArray& bytes, AppDatas& store, bool& readable);
