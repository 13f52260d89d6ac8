#include "framework/ui/PreTranslate.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace {

class PreTranslateFilter : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            break;
        default:
            return false;
        }
        // Innermost first; an event nobody takes may come back for the receiver's parent
        // (propagation), which asks the same chain again without effect.
        for (QWidget* w = qobject_cast<QWidget*>(watched); w; w = w->parentWidget()) {
            if (auto* translator = dynamic_cast<CPreTranslator*>(w)) {
                if (translator->PreTranslateMessage(event))
                    return true;
            }
        }
        return false;
    }
};

} // namespace

void EnablePreTranslation()
{
    static QPointer<QObject> installed;
    if (installed || !qApp)
        return;
    installed = new PreTranslateFilter(qApp);
    qApp->installEventFilter(installed);
}
