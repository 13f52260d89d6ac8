/*
 * Gives window tests a skin made of generated pictures, and a host that logs the messages sent to
 * it. The base UpdateSite is built before this constructor body runs, so its environment is ready
 * when the pictures are saved there. The resulting paths go into the skin, with both bars sharing
 * one pair of images.
 */
#include "WindowSite.h"

#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

std::vector<WPARAM> RecordingHost::ExitRequests() const
{
    std::vector<WPARAM> out;
    for (const auto& [message, wParam] : messages) {
        if (message == WM_USER + 2)
            out.push_back(wParam);
    }
    return out;
}

LRESULT RecordingHost::WindowProc(UINT message, WPARAM wParam, LPARAM)
{
    // The message goes no further than this log: the base class handler is not called, and lParam
    // is dropped.
    messages.emplace_back(message, wParam);
    return 0;
}

namespace {

QString Picture(const IsolatedEnv& env, const QString& name, QSize size, QColor from, QColor to)
{
    QImage image(size, QImage::Format_ARGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, from);
    g.setColorAt(1, to);
    p.fillRect(image.rect(), g);
    p.end();
    const QString path = env.Path(QStringLiteral("skin/") + name);
    // Saving an image does not create missing folders, so this must come first; repeating it for
    // each picture is harmless.
    QDir().mkpath(env.Path(QStringLiteral("skin")));
    image.save(path);
    return path;
}

} // namespace

WindowSite::WindowSite()
{
    skin.icon =
        Picture(env, QStringLiteral("icon.png"), QSize(32, 32), QColor(230, 120, 20), QColor(120, 40, 10));
    skin.updateBackground =
        Picture(env, QStringLiteral("update.png"), QSize(480, 270), QColor(18, 40, 78), QColor(70, 20, 60));
    const QString barBg =
        Picture(env, QStringLiteral("bar_bg.png"), QSize(40, 8), QColor(60, 60, 70), QColor(40, 40, 50));
    const QString barFg =
        Picture(env, QStringLiteral("bar_fg.png"), QSize(40, 8), QColor(250, 190, 40), QColor(240, 110, 20));
    skin.clientBar = SkinProgressBar{30, 200, 420, 12, barBg, barFg};
    skin.resourcesBar = SkinProgressBar{30, 222, 420, 6, barBg, barFg};
    skin.tips = SkinTips{30, 170, 0xFFFFFF, -14, QStringLiteral("正在检查更新, 请稍候...")};
}

