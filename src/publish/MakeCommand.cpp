// make: an update list from the files on disk, read back by the launcher's own reader.

#include <limits>

#include <QFile>
#include <QSaveFile>

#include "app/AppDatas.h"
#include "publish/Args.h"
#include "publish/Commands.h"
#include "publish/Findings.h"
#include "publish/ListMaker.h"
#include "update/ListCheck.h"
#include "update/UpdateList.h"

// Works in a fixed order: the options are checked, the serial is chosen, the list is built in
// memory and parsed back, and only then is it written to -o. A usage mistake leaves through
// UsageError, a problem with the files through findings.Print(), and either way a list already at
// -o stays as it was.
int RunMake(const QStringList& argList)
{
    const QStringList valued = {QStringLiteral("--root"),      QStringLiteral("--url"),    QStringLiteral("--ver"),
                                QStringLiteral("--client"),    QStringLiteral("--pack"),   QStringLiteral("--save-root"),
                                QStringLiteral("--params"),    QStringLiteral("--serial"), QStringLiteral("--expires"),
                                QStringLiteral("-o"),          QStringLiteral("--chunks-min-size")};
    const Args args = ParseArgs(argList, valued, {QStringLiteral("--sha256"), QStringLiteral("--no-chunks")});
    if (!args.error.isEmpty())
        return UsageError(args.error);
    // The other options can be left out: --save-root falls back to the value in ListMakeOptions,
    // and without --pack the list holds the client alone.
    for (const char* required : {"--root", "--url", "--ver", "--client", "-o"}) {
        if (!args.Has(QString::fromLatin1(required)))
            return UsageError(QStringLiteral("make needs ") + QString::fromLatin1(required));
    }
    if (!args.plain.isEmpty())
        return UsageError(QStringLiteral("make takes no plain arguments: ") + args.plain.join(QLatin1Char(' ')));

    ListMakeOptions o;
    o.root = args.Value(QStringLiteral("--root"));
    o.url = args.Value(QStringLiteral("--url"));
    o.ver = args.Value(QStringLiteral("--ver"));
    o.client = args.Value(QStringLiteral("--client"));
    if (args.Has(QStringLiteral("--save-root")))
        o.saveRoot = args.Value(QStringLiteral("--save-root"));
    o.params = args.Value(QStringLiteral("--params"));
    o.sha256 = args.flags.contains(QStringLiteral("--sha256"));
    for (const QString& pack : args.values.value(QStringLiteral("--pack"))) {
        const qsizetype eq = pack.indexOf(QLatin1Char('='));
        // Refuses a missing "=" (eq is -1), an empty name (eq is 0) and an empty folder ("=" comes
        // last). The first "=" splits: "first_packs=data" has eq 11 and gives "first_packs" and
        // "data", while "a=b=c" gives "a" and "b=c".
        if (eq <= 0 || eq == pack.size() - 1)
            return UsageError(QStringLiteral("--pack wants NAME=SUBDIR: ") + pack);
        o.packs.append({pack.left(eq), pack.mid(eq + 1)});
    }
    if (args.Has(QStringLiteral("--expires"))) {
        QDateTime when;
        o.expires = args.Value(QStringLiteral("--expires"));
        // Only the verdict is used: the list carries the text as it was typed, and the parsed time
        // is dropped.
        if (!ParseListExpires(o.expires, when))
            return UsageError(QStringLiteral("--expires wants YYYY-MM-DDTHH:MM:SSZ: ") + o.expires);
    }
    if (args.Has(QStringLiteral("--chunks-min-size"))) {
        bool ok = false;
        o.chunksMinSize = args.Value(QStringLiteral("--chunks-min-size")).toLongLong(&ok);
        // Text that is no number, or one too large for 64 bits, leaves ok false. A bound of 0
        // would give even an empty file a chunk index.
        if (!ok || o.chunksMinSize < 1)
            return UsageError(QStringLiteral("--chunks-min-size wants a number of bytes above 0: ") +
                              args.Value(QStringLiteral("--chunks-min-size")));
    }
    // Comes after --chunks-min-size so that it wins when both are given. WriteRes cuts chunks when
    // the size is at least this bound, which no real file reaches.
    if (args.flags.contains(QStringLiteral("--no-chunks")))
        o.chunksMinSize = std::numeric_limits<std::int64_t>::max();
    const QString listPath = args.Value(QStringLiteral("-o"));
    Findings findings;
    // A serial given by hand is taken without looking at the old list. With neither the option nor
    // an old list, the default of 1 stands.
    if (args.Has(QStringLiteral("--serial"))) {
        if (!ParseListSerial(args.Value(QStringLiteral("--serial")), o.serial))
            return UsageError(QStringLiteral("--serial wants a decimal number: ") + args.Value(QStringLiteral("--serial")));
    } else if (QFile::exists(listPath)) {
        // The next serial after the list being replaced, so a player who has seen it takes this one.
        QFile old(listPath);
        const auto version = old.open(QIODevice::ReadOnly) ? ReadListVersion(old.readAll()) : std::nullopt;
        // A file that cannot be opened ends here too, since it leaves version empty. Adding 1 to
        // UINT64_MAX would wrap round to 0, below every earlier serial; an old serial of 7 simply
        // gives 8.
        if (!version || version->serial == UINT64_MAX) {
            findings.Add(listPath, QStringLiteral("its serial cannot be read or raised; give --serial"));
            return findings.Print();
        }
        o.serial = version->serial + 1;
    }

    const auto bytes = MakeUpdateList(o, findings);
    // A single finding is enough to withhold the list, but chunk indexes written before that stay
    // on disk beside their files.
    if (!bytes)
        return findings.Print();
    // The launcher's own reader must take it, with either choice of packs.
    AppDatas store;
    UpdateList list;
    if (!ParseUpdateList(*bytes, false, store, list) || !ParseUpdateList(*bytes, true, store, list)) {
        findings.Add(listPath, QStringLiteral("the launcher's reader refuses the list made (check the names and paths)"));
        return findings.Print();
    }
    // QSaveFile writes to a temporary file and puts it in place at commit(), so a failed write
    // cannot leave half a list.
    QSaveFile out(listPath);
    if (!out.open(QIODevice::WriteOnly) || out.write(*bytes) != bytes->size() || !out.commit()) {
        findings.Add(listPath, out.errorString());
        return findings.Print();
    }
    PrintErr(QStringLiteral("%1: serial %2, written; sign it, then upload the files, the list and its .sig last.")
                 .arg(listPath)
                 .arg(o.serial));
    return kExitGood;
}
