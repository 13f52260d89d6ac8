#include "publish/SkinCheck.h"

#include <algorithm>

#include <QFileInfo>
#include <QImage>
#include <QImageReader>

namespace {

// The picture's size, or a reason it cannot be used.
QString CheckPicture(const QString& path, QSize& size)
{
    if (path.isEmpty())
        return QString();
    QImageReader reader(path);
    if (!QFileInfo::exists(path))
        return QStringLiteral("missing");
    const QSize announced = reader.size();
    if (announced.isValid() && (announced.width() > kMaxPictureSide || announced.height() > kMaxPictureSide))
        return QStringLiteral("%1x%2 pixels, more than %3 a side").arg(announced.width()).arg(announced.height()).arg(kMaxPictureSide);
    const QImage image = reader.read();
    if (image.isNull())
        return QStringLiteral("cannot be loaded (%1)").arg(reader.errorString());
    if (image.width() > kMaxPictureSide || image.height() > kMaxPictureSide)
        return QStringLiteral("%1x%2 pixels, more than %3 a side").arg(image.width()).arg(image.height()).arg(kMaxPictureSide);
    size = image.size();
    return QString();
}

} // namespace

QList<SkinProblem> CheckSkin(const SkinConfig& skin, const QString& skinPath)
{
    QList<SkinProblem> problems;
    QStringList pictures = {skin.icon, skin.notifyIcon, skin.mainBackground, skin.updateBackground,
                            skin.clientBar.bgFile, skin.clientBar.fgFile, skin.resourcesBar.bgFile,
                            skin.resourcesBar.fgFile};
    for (const SkinButton& button : skin.buttons)
        pictures << button.file;
    QSize frame;
    for (const QString& path : pictures) {
        QSize size;
        const QString reason = CheckPicture(path, size);
        if (!reason.isEmpty() && !std::any_of(problems.begin(), problems.end(),
                                              [&](const SkinProblem& p) { return p.file == path; }))
            problems.append({path, reason});
        if (path == skin.mainBackground)
            frame = size;
    }
    const SkinRect& page = skin.html;
    if (frame.isValid()) {
        if (page.width <= 0 || page.height <= 0 || page.x < 0 || page.y < 0 ||
            qint64(page.x) + page.width > frame.width() || qint64(page.y) + page.height > frame.height())
            problems.append({skinPath, QStringLiteral("the page area %1,%2 %3x%4 is not inside the %5x%6 frame picture")
                                           .arg(page.x).arg(page.y).arg(page.width).arg(page.height)
                                           .arg(frame.width()).arg(frame.height())});
    }
    return problems;
}
