// The preview window as a user drives it: real key presses through XTest on a private Xvfb
// with openbox, whichever of its widgets has the focus; and a HEIC picture, which the
// program itself writes, shown as a picture.
#include "ShelfViewTestSupport.h"
#include "platform/ImageTools.h"
#include "platform/PreviewWindow.h"
#include "tests/support/PumpEvents.h"
#include "tests/support/XTestClient.h"
#include "tests/support/XTestPointer.h"
#include "tests/support/XvfbServer.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <X11/keysym.h>

namespace QuickLookKeysTests {

using pelmora::PreviewKind;

constexpr int waitMs = 120'000;

QWidget *shownPreviewWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->findChild<QWidget *>(QStringLiteral("pdfPage")))
            return w;
    return nullptr;
}

class QuickLookKeys : public shelftest::ShelfViewFixture {
protected:
    QUrl picture(const QString &name, QColor colour)
    {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(colour);
        image.save(path(name));
        return QUrl::fromLocalFile(path(name));
    }
};

TEST_F(QuickLookKeys, KeysPageAndCloseWhateverHasTheFocus)
{
    if (!isXcbTestChild()) {
        expectTheTestPassesOnXvfb({.openbox = true});
        return;
    }

    QFile notes(path(QStringLiteral("notes.txt")));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write(QByteArray("a line of text\n").repeated(200));
    notes.close();
    // Four selected tiles: a picture, a text, two pictures.
    const QList<QUrl> urls{picture(QStringLiteral("red.png"), Qt::red), QUrl::fromLocalFile(notes.fileName()),
                           picture(QStringLiteral("blue.png"), Qt::blue),
                           picture(QStringLiteral("green.png"), Qt::green)};
    const std::unique_ptr<pelmora::PreviewWindow> window =
        pelmora::loadPreviewWindows(m_fileReads, QCoreApplication::applicationDirPath())();
    ASSERT_TRUE(window);
    int closed = 0;
    window->onClosed = [&] { ++closed; };
    window->show(urls, 0);
    QWidget *shown = shownPreviewWindow();
    ASSERT_TRUE(shown);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shown));

    XTestClient keys(qEnvironmentVariable("DISPLAY"));
    ASSERT_TRUE(keys.ok());
    const auto serverFocus = [&] {
        pelmora::x11::Reply<xcb_get_input_focus_reply_t> focus(
            xcb_get_input_focus_reply(keys.connection(), xcb_get_input_focus(keys.connection()), nullptr));
        return focus ? focus->focus : xcb_window_t(XCB_NONE);
    };
    ASSERT_TRUE(pumpEventsUntil([&] { return serverFocus() == xcb_window_t(shown->winId()); }, waitMs, DeferredDeletes::run))
        << "the window manager kept the keyboard elsewhere";
    ASSERT_TRUE(pumpEventsUntil([&] { return shown->isActiveWindow(); }, waitMs, DeferredDeletes::run));

    const auto press = [&](uint32_t keysym, int index, const char *what) {
        keys.tap({keysym});
        EXPECT_TRUE(pumpEventsUntil([&] { return window->currentIndex() == index; }, waitMs, DeferredDeletes::run))
            << what << ": at " << window->currentIndex() + 1 << " / 4, focus on "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
    };
    press(XK_Right, 1, "Right");
    press(XK_Down, 2, "Down");
    press(XK_Left, 1, "Left");

    // The text page takes the focus with a click; the keys still page.
    auto *text = shown->findChild<QPlainTextEdit *>();
    ASSERT_TRUE(text && text->isVisible());
    XTestPointer pointer(qEnvironmentVariable("DISPLAY"));
    ASSERT_TRUE(pointer.ok());
    pointer.moveTo(text->mapToGlobal(text->rect().center()));
    ASSERT_TRUE(pumpEventsUntil([&] { return text->viewport()->underMouse(); }, waitMs));
    pointer.press();
    pointer.release();
    ASSERT_TRUE(pumpEventsUntil([&] { return text->hasFocus(); }, waitMs, DeferredDeletes::run));
    press(XK_Down, 2, "Down in the text");
    press(XK_Up, 1, "Up");

    // A click on the next button pages, and leaves Space to close the window.
    QPushButton *next = nullptr;
    for (auto *button : shown->findChildren<QPushButton *>())
        if (button->isVisible() && button->x() > 0 && button->y() < 40 && (!next || button->x() > next->x()))
            next = button;
    ASSERT_TRUE(next);
    pointer.moveTo(next->mapToGlobal(next->rect().center()));
    ASSERT_TRUE(pumpEventsUntil([&] { return next->underMouse(); }, waitMs));
    pointer.press();
    pointer.release();
    ASSERT_TRUE(pumpEventsUntil([&] { return window->currentIndex() == 2; }, waitMs, DeferredDeletes::run));
    keys.tap({XK_space});
    EXPECT_TRUE(pumpEventsUntil([&] { return closed == 1; }, waitMs, DeferredDeletes::run)) << "at " << window->currentIndex() + 1 << " / 4";
    EXPECT_EQ(window->currentIndex(), 2);
    EXPECT_FALSE(window->isOpen());
}

// The preview opens in the middle of the screen it is told (the island's), frame and all,
// wherever the window manager would have put a window of its own accord.
TEST_F(QuickLookKeys, OpensCentredOnTheIslandsScreen)
{
    if (!isXcbTestChild()) {
        expectTheTestPassesOnXvfb({.size = QSize(1920, 1080), .openbox = true});
        return;
    }
    // Another program's window already open in the middle, as on a desktop in use: the
    // window manager would place a window of its own accord in the free space beside it.
    QWidget other;
    other.setGeometry(560, 240, 800, 600);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));

    const std::unique_ptr<pelmora::PreviewWindow> window =
        pelmora::loadPreviewWindows(m_fileReads, QCoreApplication::applicationDirPath())();
    ASSERT_TRUE(window);
    QScreen *screen = QGuiApplication::primaryScreen();
    window->placeOn = [screen] { return screen; };
    window->show({picture(QStringLiteral("red.png"), Qt::red)}, 0);
    QWidget *shown = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w != &other && w->isVisible() && w->findChild<QWidget *>(QStringLiteral("pdfPage")))
            shown = w;
    ASSERT_TRUE(shown);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shown));

    XTestPointer x(qEnvironmentVariable("DISPLAY"));
    ASSERT_TRUE(x.ok());
    // The frame as the server has it, once the window manager has framed the window.
    const auto frame = [&]() -> QRect {
        xcb_connection_t *c = x.connection();
        xcb_window_t w = xcb_window_t(shown->winId());
        for (;;) {
            pelmora::x11::Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
            if (!tree || tree->parent == tree->root)
                break;
            w = tree->parent;
        }
        pelmora::x11::Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr));
        return g ? QRect(x.rootPosition(w), QSize(g->width, g->height)) : QRect();
    };
    const QPoint middle = screen->availableGeometry().center();
    const auto centred = [&] {
        const QPoint off = frame().center() - middle;
        return std::abs(off.x()) <= 2 && std::abs(off.y()) <= 16;
    };
    EXPECT_TRUE(pumpEventsUntil(centred, 10'000, DeferredDeletes::run))
        << "frame at " << frame().x() << "," << frame().y() << " " << frame().width() << "x" << frame().height();
    window->close();
}

// A HEIC file made by the program's own encoder is decoded through the image tools and shown
// as its picture, turned the right way; a file that only claims to be HEIC keeps its icon.
TEST_F(QuickLookKeys, HeicPicturesShowAsPictures)
{
    const pelmora::ImageToolkit tools = pelmora::loadImageToolkit(QCoreApplication::applicationDirPath());
    QImage source(64, 48, QImage::Format_RGB32);
    source.fill(QColor(220, 30, 30));
    QString why;
    const std::optional<QByteArray> heic = tools.encodeHeic(source, 90, &why);
    ASSERT_TRUE(heic) << why.toStdString();
    const std::optional<QImage> decoded = tools.decodeHeic(*heic, &why);
    ASSERT_TRUE(decoded) << why.toStdString();
    EXPECT_EQ(decoded->size(), QSize(64, 48));
    EXPECT_FALSE(tools.decodeHeic(QByteArray("not a picture"), &why));
    EXPECT_FALSE(why.isEmpty());
    QFile photo(path(QStringLiteral("photo.heic")));
    ASSERT_TRUE(photo.open(QIODevice::WriteOnly));
    photo.write(*heic);
    photo.close();
    QFile fake(path(QStringLiteral("fake.heic")));
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    fake.write(QByteArray("\0\0\0\x18" "ftypheic", 12) + QByteArray(200, 'x'));
    fake.close();

    const std::unique_ptr<pelmora::PreviewWindow> window =
        pelmora::loadPreviewWindows(m_fileReads, QCoreApplication::applicationDirPath())();
    ASSERT_TRUE(window);
    window->show({QUrl::fromLocalFile(photo.fileName()), QUrl::fromLocalFile(fake.fileName())}, 0);
    QWidget *shown = shownPreviewWindow();
    ASSERT_TRUE(shown);
    EXPECT_EQ(window->currentKind(), PreviewKind::image);
    const auto shownPicture = [&]() -> QImage {
        for (QLabel *label : shown->findChildren<QLabel *>())
            if (label->isVisibleTo(shown) && label->pixmap().size() == QSize(64, 48))
                return label->pixmap().toImage();
        return {};
    };
    ASSERT_TRUE(pumpEventsUntil([&] { return !shownPicture().isNull(); }, waitMs, DeferredDeletes::run)) << "no 64x48 picture shown";
    const QColor middle = shownPicture().pixelColor(32, 24);
    EXPECT_NEAR(middle.red(), 220, 12);
    EXPECT_NEAR(middle.green(), 30, 12);
    EXPECT_NEAR(middle.blue(), 30, 12);

    window->setCurrentIndex(1);
    // Once the worker has answered for the broken file, its icon and name are still shown.
    drainWorkAndEventLoop();
    bool iconShown = false;
    for (QLabel *label : shown->findChildren<QLabel *>())
        if (label->isVisibleTo(shown) && label->text() == QStringLiteral("fake.heic"))
            iconShown = true;
    EXPECT_TRUE(iconShown);
    window->close();
}

} // namespace QuickLookKeysTests
