// The whole login window with a real skin and the operator's page, as the host will
// drive it: on the screen, with the real pointer, keys and its closing.
#include <memory>
#include <vector>

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include "WebFixture.h"
#include "login/SkinLimits.h"
#include "support/TestEnv.h"
#include "support/ui/ScreenProbe.h"
#include "support/ui/SkinPictures.h"
#include "support/OperatorServer.h"
#include "windows/FrameDlg.h"
#include "windows/LoginPageNote.h"
#include "windows/WidgetDlg.h"

namespace {

QRgb Rgb(const QColor& c) { return c.rgb() | 0xFF000000u; }

bool ScreenShows(QPoint global, const QColor& colour, int ms = 5000)
{
    return WaitFor([&] { return ScreenPixel(global) == Rgb(colour); }, ms);
}

QPoint Centre(const SkinButton& b) { return QPoint(b.x + b.width / 2, b.y + b.height / 2); }

// The login window created the way the host creates it: frame owned by the host, page
// hidden until its load, callbacks installed, then the skin's page requested.
struct LoginWindow {
    SkinConfig skin;
    RecordingHost host;
    QPointer<FrameDlg> frame;
    std::vector<WidgetDlg::WIDGETTYPE> commands;

    explicit LoginWindow(const SkinConfig& s) : skin(s)
    {
        frame = new FrameDlg(skin, &host);
        frame->Create();
        CHtmlContentDlg& page = *frame->GetHtmlContent();
        page.hide();
        frame->GetWidget()->SetCommandCallback(
            [this](WidgetDlg::WIDGETTYPE type) { commands.push_back(type); });
        page.SetLoadedCallback([&page] { page.show(); });
        page.Navigate(skin.htmlUrl);
    }
    ~LoginWindow() { delete frame; }
    QPoint At(QPoint inWidget) const { return frame->pos() + inWidget; }
};

} // namespace

TEST(LoginWindow, ShowsTheSkinAndThePageWhereTheSkinSaysAndButtonsGiveTheirCommands)
{
    IsolatedEnv env;
    SkinConfig skin = MakeLoginSkin(env, Web().LoginUrl("/login.html"));
    skin.buttons[WidgetDlg::WIDGET_SERVICE].file = env.Path("skin/missing.png");
    const QColor page(kPageRgb[0], kPageRgb[1], kPageRgb[2]);

    LoginWindow login(skin);
    WidgetDlg* widget = login.frame->GetWidget();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget));
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(
        login.frame->geometry(),
        QRect(work.topLeft() + QPoint((work.width() - 400) / 2, (work.height() - 300) / 2), QSize(400, 300)));
    EXPECT_EQ(widget->window(), login.frame.data()) << "one window: the widget is a layer of the frame";
    EXPECT_EQ(widget->geometry(), QRect(QPoint(0, 0), login.frame->size()));
    EXPECT_FALSE(login.frame->GetHtmlContent()->isVisible());

    // Until the page has loaded, its place shows the frame's picture.
    const QPoint inPage(skin.html.x + 300, skin.html.y + 150);
    EXPECT_TRUE(ScreenShows(login.At(inPage), login_skin::kFrame));
    ASSERT_TRUE(ScreenShows(login.At(inPage), page, 20000)) << "the page shows once loaded";
    EXPECT_EQ(login.frame->GetHtmlContent()->geometry(),
              QRect(skin.html.x, skin.html.y, skin.html.width, skin.html.height));

    for (int slot = 0; slot < 5; ++slot) {
        const SkinButton& b = skin.buttons[slot];
        EXPECT_TRUE(ScreenShows(login.At(Centre(b)), login_skin::kButtons[slot])) << slot;
        EXPECT_EQ(ScreenPixel(login.At(QPoint(b.x + 1, b.y + 1))), Rgb(login_skin::kFrame))
            << slot << ": the clear corner shows the frame";
    }
    const SkinButton& service = skin.buttons[WidgetDlg::WIDGET_SERVICE];
    EXPECT_EQ(ScreenPixel(login.At(Centre(service))), Rgb(login_skin::kFrame))
        << "a button without its picture shows the frame";
    SaveScreenshot("login-window");

    // Each button gives its slot's command, the one without a picture too.
    for (const SkinButton& b : skin.buttons)
        ASSERT_TRUE(PointerClick(login.At(Centre(b))));
    ASSERT_TRUE(WaitFor([&] { return login.commands.size() == 6; }));
    EXPECT_EQ(login.commands,
              (std::vector<WidgetDlg::WIDGETTYPE>{WidgetDlg::WIDGET_MIN, WidgetDlg::WIDGET_CLOSE,
                                                  WidgetDlg::WIDGET_HOME, WidgetDlg::WIDGET_PURCHASE,
                                                  WidgetDlg::WIDGET_FORUM, WidgetDlg::WIDGET_SERVICE}));
    // Without a callback a click does nothing.
    widget->SetCommandCallback(nullptr);
    ASSERT_TRUE(PointerClick(login.At(Centre(skin.buttons[WidgetDlg::WIDGET_HOME]))));
    Settle(200);
    EXPECT_EQ(login.commands.size(), 6u);
    EXPECT_TRUE(widget->isVisible());

    // Dragging the picture by its edge moves buttons and page with it.
    const QPoint before = login.frame->pos();
    ASSERT_TRUE(PointerDrag(login.At(QPoint(200, 25)), login.At(QPoint(150, 65))));
    ASSERT_TRUE(WaitFor([&] { return login.frame->pos() == before + QPoint(-50, 40); }));
    EXPECT_EQ(widget->mapToGlobal(QPoint(0, 0)), login.frame->pos());
    EXPECT_TRUE(ScreenShows(login.At(inPage), page));
    EXPECT_TRUE(ScreenShows(login.At(Centre(skin.buttons[0])), login_skin::kButtons[0]));
    SaveScreenshot("login-window-dragged");
}

TEST(LoginWindow, EscAndAltF4AnywhereReachTheHostOnceAndTheHostClosesItByPostedMessages)
{
    IsolatedEnv env;
    LoginWindow login(MakeLoginSkin(env, Web().LoginUrl("/login.html")));
    WidgetDlg* widget = login.frame->GetWidget();
    CHtmlContentDlg* page = login.frame->GetHtmlContent();
    ASSERT_TRUE(WaitFor([&] { return page->isVisible(); }, 20000));

    QWidget* inPage = page->View()->focusProxy();
    ASSERT_NE(inPage, nullptr);
    QWidget* const places[] = {inPage, &widget->GetButton(WidgetDlg::WIDGET_HOME), widget,
                               login.frame.data()};
    int expected = 0;
    for (QWidget* place : places) {
        QTest::keyClick(place, Qt::Key_Return);
        QTest::keyClick(place, Qt::Key_Escape);
        QTest::keyClick(place, Qt::Key_F4, Qt::AltModifier);
        expected += 2;
        EXPECT_TRUE(WaitFor([&] { return login.host.Count(WM_EXIT_REQUEST) == expected; }))
            << place->metaObject()->className();
    }
    Settle(200);
    EXPECT_EQ(login.host.Count(WM_EXIT_REQUEST), expected);
    for (const auto& m : login.host.messages)
        EXPECT_EQ(m.wParam, 0u);
    EXPECT_TRUE(widget->isVisible());
    EXPECT_TRUE(login.frame->isVisible());

    // The host's way out: WM_CLOSE posted to the widget, then to the frame. The frame,
    // the widget and the page are then gone, and no close reached the host.
    widget->PostMessage(WM_CLOSE);
    login.frame->PostMessage(WM_CLOSE);
    EXPECT_TRUE(WaitFor([&] { return login.frame.isNull(); }));
    EXPECT_EQ(login.host.Count(WM_CLOSE), 0);
}

// A frame picture that is missing or cannot be decoded: the frame is drawn plainly at its
// default size, so the login window can be seen, and its Close button reached.
TEST(LoginWindow, AFramePictureThatCannotBeShownGivesAPlainFrameOfTheDefaultSize)
{
    IsolatedEnv env;
    const QString broken = env.WriteFile("skin/broken.png", QByteArray("\x89PNG\r\n\x1a\n", 8) + "cut short");
    for (const QString& picture : {env.Path("skin/missing.png"), broken}) {
        const std::string what = picture.toStdString();
        SkinConfig skin = MakeLoginSkin(env, Web().LoginUrl("/login.html"));
        skin.mainBackground = picture;
        LoginWindow login(skin);
        WidgetDlg* widget = login.frame->GetWidget();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(widget)) << what;
        EXPECT_EQ(login.frame->size(), kDefaultFrameSize) << what;
        EXPECT_EQ(widget->mapToGlobal(QPoint(0, 0)), login.frame->pos()) << what;
        EXPECT_EQ(widget->size(), login.frame->size()) << what;

        // Beside the page and the buttons the widget is see-through: the plain frame shows.
        const QColor plain = login.frame->palette().color(QPalette::Window);
        EXPECT_TRUE(ScreenShows(login.At(QPoint(10, 300)), plain)) << what;
        EXPECT_TRUE(ScreenShows(login.At(QPoint(kDefaultFrameSize.width() - 20, 150)), plain)) << what;
        EXPECT_TRUE(ScreenShows(login.At(Centre(skin.buttons[WidgetDlg::WIDGET_CLOSE])),
                                login_skin::kButtons[WidgetDlg::WIDGET_CLOSE]))
            << what;
        SaveScreenshot("login-window-plain-frame");
        ASSERT_TRUE(PointerClick(login.At(Centre(skin.buttons[WidgetDlg::WIDGET_CLOSE]))));
        EXPECT_TRUE(WaitFor([&] { return login.commands == std::vector{WidgetDlg::WIDGET_CLOSE}; })) << what;
    }
}

TEST(LoginWindow, APageThatCannotLoadShowsTheMessageAndAppearsByItselfOnceTheServerIsBack)
{
    IsolatedEnv env;
    const QString root = env.Path("down");
    env.WriteFile("down/login.html", "<!doctype html><body style=\"margin:0; background: rgb(30, 140, 90)\"></body>");
    auto server = std::make_unique<OperatorServer>(root);
    ASSERT_NE(server->Port(), 0);
    const int port = server->Port();
    server->Fault("/login.html", {{"fault", "status"}, {"status", 404}});
    const SkinConfig skin = MakeLoginSkin(env, server->Url("/login.html"));
    const QColor page(kPageRgb[0], kPageRgb[1], kPageRgb[2]);
    const QPoint inPage(skin.html.x + 300, skin.html.y + 150);

    LoginWindow login(skin);
    auto* note = login.frame->GetWidget()->findChild<LoginPageNote*>();
    ASSERT_NE(note, nullptr);
    // 404: the message and its button in the page's place, the page hidden.
    ASSERT_TRUE(WaitFor([&] { return note->isVisible(); }, 20000));
    EXPECT_EQ(note->geometry(), QRect(skin.html.x, skin.html.y, skin.html.width, skin.html.height));
    EXPECT_TRUE(note->RetryButton()->isVisible());
    EXPECT_EQ(note->RetryButton()->text(), QStringLiteral("重试"));
    EXPECT_NE(note->findChild<QLabel*>(), nullptr);
    EXPECT_EQ(note->findChild<QLabel*>()->text(), QStringLiteral("无法连接登录服务器, 请检查网络后重试"));
    EXPECT_FALSE(login.frame->GetHtmlContent()->isVisible());
    EXPECT_TRUE(ScreenShows(login.At(inPage), QColor(0xD3, 0xD3, 0xD3)));
    SaveScreenshot("login-page-failed");

    // The server goes away: the next retry fails too and the message stays.
    server.reset();
    Settle(PageLoadWatch::kRetryMs + 1000);
    EXPECT_TRUE(note->isVisible());
    EXPECT_FALSE(login.frame->GetHtmlContent()->isVisible());

    // Back on the same address: the page replaces the message by itself, no click.
    server = std::make_unique<OperatorServer>(root, QStringList{"--port", QString::number(port)});
    ASSERT_EQ(server->Port(), port);
    ASSERT_TRUE(WaitFor([&] { return login.frame->GetHtmlContent()->isVisible(); }, 25000));
    EXPECT_FALSE(note->isVisible());
    EXPECT_TRUE(ScreenShows(login.At(inPage), page));
    EXPECT_GE(server->Count("/login.html"), 1);
    SaveScreenshot("login-page-back");
}

// A compositing manager that draws shadows (xcompmgr -c): the login is one window, so no
// shadow of a second one falls over the picture, and while the picture is dragged (the
// button still held) the page is already where the picture is.
TEST(LoginWindow, UnderACompositorWithShadowsThePictureKeepsItsColoursAndThePageMovesWithADrag)
{
    IsolatedEnv env;
    const SkinConfig skin = MakeLoginSkin(env, Web().LoginUrl("/login.html"));
    const QColor page(kPageRgb[0], kPageRgb[1], kPageRgb[2]);
    const QPoint inPage(skin.html.x + 300, skin.html.y + 150);
    const QPoint title(200, 25); // the picture's top band, away from the buttons

    LoginWindow login(skin);
    ASSERT_TRUE(ScreenShows(login.At(inPage), page, 20000));
    const QRgb plain = ScreenPixel(login.At(title));
    EXPECT_EQ(plain, Rgb(login_skin::kFrame));

    QProcess compositor;
    compositor.start(QStringLiteral("xcompmgr"), {QStringLiteral("-c")});
    if (!compositor.waitForStarted(5000))
        GTEST_SKIP() << "xcompmgr cannot be started here";
    Settle(1500);
    ASSERT_EQ(compositor.state(), QProcess::Running) << "xcompmgr ended";
    SaveScreenshot("login-under-compositor");
    EXPECT_EQ(ScreenPixel(login.At(title)), plain) << "the title band is not dimmed by a shadow";
    EXPECT_EQ(ScreenPixel(login.At(inPage)), Rgb(page));

    const QPoint from = login.At(title);
    const QPoint to = from + QPoint(-60, 40);
    ASSERT_TRUE(Xdotool({"mousemove", QString::number(from.x()), QString::number(from.y()), "sleep", "0.1",
                         "mousedown", "1"}));
    for (int i = 1; i <= 5; ++i) {
        const QPoint at = from + (to - from) * i / 5;
        ASSERT_TRUE(Xdotool({"mousemove", QString::number(at.x()), QString::number(at.y())}));
        Settle(50);
    }
    // Before the release: the picture has moved and the page with it.
    EXPECT_TRUE(WaitFor([&] { return login.frame->pos() == to - title; }))
        << login.frame->pos().x() << "," << login.frame->pos().y();
    EXPECT_TRUE(ScreenShows(login.At(inPage), page));
    EXPECT_EQ(ScreenPixel(login.At(title)), plain);
    SaveScreenshot("login-dragging-under-compositor");
    ASSERT_TRUE(Xdotool({"mouseup", "1"}));

    compositor.terminate();
    compositor.waitForFinished(3000);
}
