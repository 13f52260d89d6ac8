/*
 * Measures a skin against the size limits and gives one line of text per breach, in the order
 * found. The picture paths are gathered first and measured through the caller's size function;
 * then the page rectangle is tested against the login frame. No state is kept between calls.
 */
#include "login/SkinLimits.h"

#include <QSet>

namespace {

QStringList PicturePaths(const SkinConfig& skin)
{
    QStringList paths{skin.icon, skin.notifyIcon, skin.mainBackground};
    for (const SkinButton& button : skin.buttons)
        paths << button.file;
    paths << skin.updateBackground << skin.clientBar.bgFile << skin.clientBar.fgFile << skin.resourcesBar.bgFile
          << skin.resourcesBar.fgFile;
    return paths;
}

// Inside 0..limit on one axis, with no overflow for any int values.
bool Inside(int at, int length, int limit)
{
    // The sum is taken in 64 bits: at 2147483647 with length 1 makes 2147483648, which an int
    // could not hold.
    return at >= 0 && length >= 0 && qint64(at) + qint64(length) <= qint64(limit);
}

} // namespace

QStringList SkinProblems(const SkinConfig& skin, const PictureSizeReader& pictureSize)
{
    QStringList problems;
    QSet<QString> seen;
    for (const QString& path : PicturePaths(skin)) {
        // A picture used in several places is measured and reported once.
        if (path.isEmpty() || seen.contains(path))
            continue;
        seen.insert(path);
        const QSize size = pictureSize(path);
        if (size.isValid() && (size.width() > kMaxSkinPictureSide || size.height() > kMaxSkinPictureSide))
            problems << QStringLiteral("%1: picture of %2 x %3 pixels, more than %4 a side")
                            .arg(path)
                            .arg(size.width())
                            .arg(size.height())
                            .arg(kMaxSkinPictureSide);
    }

    QSize frame = skin.mainBackground.isEmpty() ? QSize() : pictureSize(skin.mainBackground);
    // Without a usable background the frame counts as 8192 x 8192: a page at 8000 passes with
    // width 192 and fails with 193.
    if (!frame.isValid() || frame.isEmpty())
        frame = QSize(kMaxSkinPictureSide, kMaxSkinPictureSide);
    const SkinRect& page = skin.html;
    if (!Inside(page.x, page.width, frame.width()) || !Inside(page.y, page.height, frame.height()))
        problems << QStringLiteral("HtmlContent: page at %1,%2 of %3 x %4 pixels lies outside the login frame of "
                                   "%5 x %6")
                        .arg(page.x)
                        .arg(page.y)
                        .arg(page.width)
                        .arg(page.height)
                        .arg(frame.width())
                        .arg(frame.height());
    return problems;
}
