/*
 * Handles paths purely as text, without asking the file system. FolderOf and JoinPath recognise
 * only the native separator, so a path with foreign ones needs ToNativeSeparators first.
 */
#include "util/JoinPath.h"

QChar NativeSeparator()
{
#ifdef _WIN32
    return QLatin1Char('\\');
#else
    return QLatin1Char('/');
#endif
}

QString ToNativeSeparators(const QString& path)
{
    const QChar sep = NativeSeparator();
    const QChar foreign = sep == QLatin1Char('/') ? QLatin1Char('\\') : QLatin1Char('/');
    QString result = path;
    result.replace(foreign, sep);
    return result;
}

QString FolderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(NativeSeparator());
    return slash < 0 ? QString() : path.left(slash);
}

bool HasParentStep(QStringView path)
{
    qsizetype start = 0;
    // Runs one step past the end so that the last piece is compared too, as in "a/..". Whole
    // pieces are compared, so "a..b" does not count.
    for (qsizetype i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == QLatin1Char('/') || path[i] == QLatin1Char('\\')) {
            if (path.mid(start, i - start) == u"..")
                return true;
            start = i + 1;
        }
    }
    return false;
}

QString JoinPath(const QStringList& parts, bool trailingSeparator)
{
    const QChar sep = NativeSeparator();
    QString out;
    bool first = true;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        QString part = parts[i];
        if (part.isEmpty())
            continue;
        if (part.startsWith(sep) && !(first && sep == QLatin1Char('/')))
            part.remove(0, 1);
        // A first part of just "/" becomes empty here, and the separator appended below restores
        // it: "/" and "usr" give "/usr".
        if (!part.isEmpty() && part.endsWith(sep))
            part.chop(1);
        out += part;
        if (i + 1 < parts.size() || trailingSeparator)
            out += sep;
        first = false;
    }
    return out;
}

// Without a '/' lastIndexOf gives -1, so the text is taken from position 0.
QString BaseName(const QString& text) { return text.mid(text.lastIndexOf(QLatin1Char('/')) + 1); }
