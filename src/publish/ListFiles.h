#pragma once
// Every file of an update list: the client and the files of all packs, "first_packs" and
// "full_packs" alike, in the order of the list.

#include <QByteArray>
#include <QList>

#include "update/UpdateList.h"

class AppDatas;

// readable: false (and no files) when the launcher's reader refuses the list. clashes, when
// given, receives every save path listed twice under either choice of packs (each once).
QList<UpdateFile> AllFiles(const QByteArray& bytes, AppDatas& store, bool& readable,
                           QList<SavePathClash>* clashes = nullptr);
