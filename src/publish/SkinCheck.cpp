/*
 * Checks a skin in two passes. The first opens each picture the skin names and reports those that
 * are missing or do not decode; the second runs SkinProblems and sorts its text lines back to the
 * picture they concern. The passes share one picture list, without blanks or repeats.
 */
#include "publish/SkinCheck.h"

#include <algorithm>

#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include "login/SkinLimits.h"

namespace {

QStringList Pictures(const SkinConfig& skin)
{
    QStringList paths{skin.icon, skin.notifyIcon, skin.mainBackground, skin.updateBackground,
                      skin.clientBar.bgFile, skin.clientBar.fgFile, skin.resourcesBar.bgFile,
                      skin.resourcesBar.fgFile};
    for (const SkinButton& button : skin.buttons)
        paths << button.file;
    paths.removeAll(QString());
    paths.removeDuplicates();
    return paths;
}

// The size from the picture's header, as the launcher measures it before drawing.
QSize PictureSize(const QString& path) { return QImageReader(path).size(); }

} // namespace

QList<SkinProblem> CheckSkin(const SkinConfig& skin, const QString& skinPath)
{
    QList<SkinProblem> problems;
    const QStringList pictures = Pictures(skin);
    for (const QString& path : pictures) {
        QImageReader reader(path);
        const QSize size = reader.size();
        // A missing file only yields an invalid size above, so it is named here before any
        // decoding. A file whose header gives no size goes on to read(), which supplies the error
        // text.
        if (!QFileInfo(path).isFile()) {
            problems.append({path, QStringLiteral("missing")});
        } else if (size.isValid() && (size.width() > kMaxSkinPictureSide || size.height() > kMaxSkinPictureSide)) {
            continue; // reported with the limits below, not decoded
        } else if (reader.read().isNull()) {
            problems.append({path, QStringLiteral("cannot be loaded (%1)").arg(reader.errorString())});
        }
    }
    // The launcher's own limits: each line names the picture, or the page area.
    for (const QString& line : SkinProblems(skin, PictureSize)) {
        const auto picture = std::find_if(pictures.begin(), pictures.end(), [&](const QString& path) {
            return line.startsWith(path + QStringLiteral(": "));
        });
        if (picture != pictures.end())
            problems.append({*picture, line.mid(picture->size() + 2)});
        else
            problems.append({skinPath, line});
    }
    return problems;
}
