/*
 * Routes message boxes to a replaceable presenter, guarded by one lock, or answers them itself
 * when none is installed.
 */
#include "framework/MessageBox.h"

#include <cstdio>
#include <mutex>

namespace {
std::mutex g_mutex;
MessageBoxPresenter g_presenter;
} // namespace

int ShowMessageBox(const QString& text, const QString& caption, MessageBoxButtons buttons)
{
    // Copied under the lock but called outside it, so an open box does not block
    // SetMessageBoxPresenter.
    MessageBoxPresenter presenter;
    {
        std::lock_guard lock(g_mutex);
        presenter = g_presenter;
    }
    if (presenter)
        return presenter(text, caption, buttons);
    std::fprintf(stderr, "[%s] %s\n", caption.toUtf8().constData(), text.toUtf8().constData());
    return buttons == MbYesNo ? IdYes : IdOk;
}

MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter)
{
    std::lock_guard lock(g_mutex);
    std::swap(g_presenter, presenter);
    return presenter;
}
