/*
 * Derives the "@2x" name from a picture's path and checks the disk for it.
 */
#include "util/PictureForScale.h"

#include <QFileInfo>

QString PictureForScale(const QString& path, double scale)
{
    // The negated comparison also sends a NaN scale back to the plain path.
    if (!(scale > 1.0) || path.isEmpty())
        return path;
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    // The extra 1 removes the dot: "a/b.png" leaves "a/b".
    const QString base = suffix.isEmpty() ? path : path.left(path.size() - suffix.size() - 1);
    const QString doubled = base + QStringLiteral("@2x") + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
    return QFileInfo(doubled).isFile() ? doubled : path;
}
