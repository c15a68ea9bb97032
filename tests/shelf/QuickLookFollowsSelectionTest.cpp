// An open preview follows the tiles the user selects: real tiles clicked with and without
// Shift and Ctrl, and the real preview window, watched through a thin wrapper that notes
// what it was asked to show.
#include "ShelfViewTestSupport.h"
#include "platform/NativePath.h"
#include "platform/PreviewWindow.h"
#include "shelf/views/QuickLookService.h"
#include "shelf/views/ShelfView.h"
#include "tests/support/PumpEvents.h"

#include <QTest>

namespace QuickLookFollowsSelectionTests {

// The real window, with every show() it gets noted.
class NotedPreviewWindow : public pelmora::PreviewWindow {
public:
    struct Shown {
        QList<QUrl> urls;
        int index = -1;
    };

    NotedPreviewWindow(std::unique_ptr<pelmora::PreviewWindow> real, QList<Shown> *shown)
        : m_real(std::move(real)), m_shown(shown)
    {
        m_real->onClosed = [this] {
            if (onClosed)
                onClosed();
        };
        m_real->onCurrentChanged = [this](int index) {
            if (onCurrentChanged)
                onCurrentChanged(index);
        };
    }
    void show(const QList<QUrl> &urls, int index) override
    {
        m_shown->append({urls, index});
        m_real->show(urls, index);
    }
    void close() override { m_real->close(); }
    bool isOpen() const override { return m_real->isOpen(); }
    int currentIndex() const override { return m_real->currentIndex(); }
    void setCurrentIndex(int index) override { m_real->setCurrentIndex(index); }
    pelmora::PreviewKind currentKind() const override { return m_real->currentKind(); }

private:
    std::unique_ptr<pelmora::PreviewWindow> m_real;
    QList<Shown> *m_shown;
};

class QuickLookFollowsSelection : public shelftest::ShelfViewFixture {
protected:
    pelmora::PreviewWindowFactory notedWindows()
    {
        return [this]() -> std::unique_ptr<pelmora::PreviewWindow> {
            auto real = pelmora::loadPreviewWindows(m_fileReads, QCoreApplication::applicationDirPath())();
            if (!real)
                return nullptr;
            auto noted = std::make_unique<NotedPreviewWindow>(std::move(real), &shown);
            window = noted.get();
            return noted;
        };
    }

    QString writeFile(const QString &name)
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("contents\n");
        return file.fileName();
    }

    QList<NotedPreviewWindow::Shown> shown;
    NotedPreviewWindow *window = nullptr;
};

TEST_F(QuickLookFollowsSelection, AnOpenPreviewShowsTheSelectedFilesAndLinksInShelfOrder)
{
    const QString first = writeFile(QStringLiteral("first.txt"));
    const QString second = writeFile(QStringLiteral("second.txt"));
    const QString gone = writeFile(QStringLiteral("gone.txt"));
    const QUrl firstUrl = pelmora::fileUrl(first), secondUrl = pelmora::fileUrl(second);
    const QUrl linkUrl(QStringLiteral("https://example.com/page"));
    enum Tile { fileA, text, link, fileB, vanished, count };
    const QList<ShelfItem> items{fileItem(first), textItem(QStringLiteral("a note")),
                                 linkItem(linkUrl.toString()), fileItem(second), fileItem(gone)};
    m_shelf.setItems(items);
    ShelfView view(services(), notedWindows());
    view.resize(900, 130);
    view.show();
    // Gone once the shelf has checked its files on showing: its tile stays.
    drainWorkAndEventLoop();
    ASSERT_TRUE(QFile::remove(gone));
    ASSERT_EQ(view.tiles().size(), int(count));
    QuickLookService &quickLook = *view.quickLookService();

    const auto click = [&](Tile tile, Qt::KeyboardModifiers modifiers = {}) {
        QTest::mouseClick(view.tiles()[tile]->clickSurface(), Qt::LeftButton, modifiers, QPoint(10, 10));
        drainEventLoop();
    };
    const auto ids = [&](std::initializer_list<Tile> tiles) {
        QSet<QUuid> set;
        for (Tile t : tiles)
            set.insert(items[t].id);
        return set;
    };

    // Closed, the preview stays closed whatever is selected.
    click(fileA);
    click(link, Qt::ControlModifier);
    EXPECT_FALSE(quickLook.isQuickLookOpen());
    EXPECT_TRUE(shown.isEmpty());

    // Opened on the link alone, as a tile's Quick Look does.
    click(link);
    quickLook.show({linkUrl}, true);
    ASSERT_TRUE(window && window->isOpen());
    ASSERT_EQ(shown.size(), 1);

    struct Step {
        const char *what;
        Tile tile;
        Qt::KeyboardModifiers modifiers;
        QSet<QUuid> selected;
        QList<QUrl> previewed; // empty: the preview stays as it was
    };
    const QList<Step> steps{
        // Added after the link, shown before it: the shelf's order, not the clicks'.
        {"Ctrl-click the first file", fileA, Qt::ControlModifier, ids({fileA, link}), {firstUrl, linkUrl}},
        {"click the second file", fileB, {}, ids({fileB}), {secondUrl}},
        // The run back to the first file holds the text, which has nothing to preview.
        {"Shift-click the first file", fileA, Qt::ShiftModifier, ids({fileA, text, link, fileB}),
         {firstUrl, linkUrl, secondUrl}},
        {"Ctrl-click the link off", link, Qt::ControlModifier, ids({fileA, text, fileB}), {firstUrl, secondUrl}},
        {"click the text alone", text, {}, ids({text}), {}},
        {"click the file that is gone", vanished, {}, ids({vanished}), {}},
        {"Ctrl-click the link on", link, Qt::ControlModifier, ids({link, vanished}), {linkUrl}},
    };
    QList<QUrl> expected{linkUrl};
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        const qsizetype before = shown.size();
        click(step.tile, step.modifiers);
        ASSERT_EQ(m_selection.selectedIDs(), step.selected);
        if (!step.previewed.isEmpty()) {
            expected = step.previewed;
            ASSERT_EQ(shown.size(), before + 1);
        } else {
            EXPECT_EQ(shown.size(), before);
        }
        EXPECT_EQ(shown.last().urls, expected);
        EXPECT_EQ(shown.last().index, 0);
        EXPECT_TRUE(window->isOpen());
        EXPECT_EQ(window->currentIndex(), 0);
        EXPECT_EQ(quickLook.urls(), expected);
        EXPECT_EQ(quickLook.selectedURL(), expected.first());
        EXPECT_TRUE(quickLook.isQuickLookOpen());
    }

    // Emptied by a click on the panel, the selection leaves the preview as it was.
    window->setCurrentIndex(0);
    const qsizetype before = shown.size();
    const QRectF strip = view.currentLayout().strip;
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(int(strip.right()) - 5, int(strip.center().y())));
    drainEventLoop();
    ASSERT_TRUE(m_selection.selectedIDs().isEmpty());
    EXPECT_EQ(shown.size(), before);
    EXPECT_TRUE(window->isOpen());
    EXPECT_EQ(quickLook.urls(), expected);
    EXPECT_EQ(quickLook.selectedURL(), expected.first());

    // Once the user closes it, selecting does not bring it back.
    window->close();
    ASSERT_TRUE(pumpEventsUntil([&] { return !quickLook.isQuickLookOpen(); }, 120'000));
    click(fileA);
    click(fileB, Qt::ShiftModifier);
    EXPECT_EQ(shown.size(), before);
    EXPECT_FALSE(window->isOpen());
    EXPECT_FALSE(quickLook.isQuickLookOpen());
}

} // namespace QuickLookFollowsSelectionTests
