// The whole login window with a real skin and the operator's page, as the host will
// drive it: on the screen, with the real pointer, keys and its closing.
#include <vector>

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include "WebFixture.h"
#include "login/SkinLimits.h"
#include "support/TestEnv.h"
#include "support/ui/ScreenProbe.h"
#include "support/ui/SkinPictures.h"
#include "windows/FrameDlg.h"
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
    EXPECT_EQ(widget->geometry(), login.frame->geometry());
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
    EXPECT_TRUE(WaitFor([&] { return widget->pos() == login.frame->pos(); }));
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
        EXPECT_EQ(widget->geometry(), login.frame->geometry()) << what;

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
