#pragma once
// Input seen before it is handled: a key press or mouse-button press is offered first to
// the window that would receive it, then to each window above it (parents and owners),
// until one takes it. A taken event reaches nobody else, the page of a web view included.

class QEvent;

class CPreTranslator {
public:
    virtual ~CPreTranslator() = default;

    // event is a key press, mouse-button press or double click. True when it is consumed.
    virtual bool PreTranslateMessage(QEvent* event) = 0;
};

// Installs the application-wide filter that offers events to the pre-translators; once per
// application, later calls do nothing. Needs the application object.
void EnablePreTranslation();
