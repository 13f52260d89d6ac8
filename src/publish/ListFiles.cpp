/*
 * Parses the same bytes twice, once for each choice of packs, and joins both results into one list
 * with the client in front.
 */
#include "publish/ListFiles.h"

QList<UpdateFile> AllFiles(const QByteArray& bytes, AppDatas& store, bool& readable)
{
    UpdateList first, full;
    // The second reading is skipped when the first one fails.
    readable = ParseUpdateList(bytes, false, store, first) && ParseUpdateList(bytes, true, store, full);
    QList<UpdateFile> files;
    if (!readable)
        return files;
    files << first.client;
    for (const UpdateList* list : {&first, &full}) {
        for (const ResourcePack& pack : list->packs) {
            if (list == &full && pack.name != QLatin1String("full_packs"))
                continue; // read already with the first choice
            files << pack.files;
        }
    }
    return files;
}
