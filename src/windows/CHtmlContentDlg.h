#pragma once
// The operator's login page inside the login window: a browser view with the page's one
// way to talk to the launcher, window.external.WebCallMicro(eventName, params). Calls are
// handed to the event callback; the loaded callback says when the requested page is there
// to be seen. Until the first navigation it shows a light grey placeholder.
//
// Only pages of the login page's own origin may call: a call from a page or frame of any
// other origin (an advert, a page the login redirected to elsewhere) is traced and dropped.
// The page goes only to web addresses (IsNavigationAllowed): any other scheme, which the
// browser would hand to the desktop's handler, is refused and traced. New windows are
// never opened.
//
// The browser keeps its cookies, cache and local storage per user across runs, under the
// user's data and cache folders, as a desktop browser does; one page host at a time uses
// that storage, and it is written out when the page host is destroyed.

#include <functional>
#include <memory>

#include <QString>
#include <QUrl>
#include <QWidget>

#include "framework/ui/PreTranslate.h"

class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

class CHtmlContentDlg : public QWidget, public CPreTranslator {
    Q_OBJECT
public:
    using EventCallback = std::function<void(const QString& eventName, const QString& params)>;
    using LoadedCallback = std::function<void()>;

    CHtmlContentDlg();
    ~CHtmlContentDlg() override;

    // Makes the window a child of parent and starts the browser on the placeholder page.
    bool Create(QWidget* parent);

    void SetEventCallback(EventCallback callback) { m_eventCallback = std::move(callback); }
    void SetLoadedCallback(LoadedCallback callback) { m_loadedCallback = std::move(callback); }

    // Remembers url as the current address and loads it; an empty url loads nothing.
    void Navigate(const QString& url);
    QString GetCurrentUrl() const { return m_strCurrentUrl; }

    // A call of the page's script: traced, then handed to the event callback with copies
    // of both texts, if one is installed. The event name is not looked at.
    void WebCallMicro(const QString& eventName, const QString& params);

    QWebEngineView* View() const { return m_view; }

    // Enter is taken; Esc and Alt+F4 post the exit request to the parent window; a right
    // button press is taken, so the page shows no menu.
    bool PreTranslateMessage(QEvent* event) override;

protected:
    bool OnInitDialog();
    // A main-frame load ended; url is the address the page has now.
    void OnDocumentComplete(const QUrl& url, bool ok);
    // Whether the page at pageUrl may call the launcher: it has the current address's origin.
    bool CanAccessExternal(const QString& pageUrl) const;

private:
    void OnExternalCall(const QString& eventName, const QString& params, const QString& pageUrl);

    EventCallback m_eventCallback;
    LoadedCallback m_loadedCallback;
    QString m_strCurrentUrl;
    bool m_bCreated = false;
    std::unique_ptr<QWebEngineProfile> m_profile; // outlives the page
    QWebEngineView* m_view = nullptr;
    QWebEnginePage* m_page = nullptr;
};
