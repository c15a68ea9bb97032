#pragma once

#include "hub/FileSearchResult.h"
#include "platform/Clock.h"

#include <QIcon>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <memory>

class QMenu;
class TimedTransition;

namespace pelmora {
class FileViewer;
class UrlOpener;
}

// What a result row does with its file; without one, that does nothing.
struct FileResultActions {
    pelmora::FileViewer *viewer = nullptr; // reveal: the file selected in the file manager
    pelmora::UrlOpener *opener = nullptr;  // open: the desktop's default application
};

// One line of the search results: the file's icon, name and folder. Hovered, it lights up,
// the folder line gives way to the full path with a copy button, and a reveal button shows
// at the end. Those changes move: the light and the reveal button (growing from 0.8) over
// 0.13 s, the two lines over 0.12 s, the path rising from below as the folder fades. One click reveals the file once the double-click interval has passed without
// a second; a double click opens it (and does not reveal it), and so does each further press
// of the same quick series.
class FileResultRow : public QWidget {
    Q_OBJECT
public:
    struct Services {
        pelmora::Clock *clock = nullptr;
        FileResultActions actions;
        QString home; // for the "~" texts; empty: the user's home folder
    };
    FileResultRow(FileSearchResult result, QIcon icon, double rowHeight, Services services,
                  QWidget *parent = nullptr);
    ~FileResultRow() override;

    const FileSearchResult &result() const { return m_result; }
    // The same file in a later listing (a new id, a fresh icon).
    void setResult(const FileSearchResult &result, const QIcon &icon);
    void setRowHeight(double rowHeight);
    // The user is at this row: the pointer is over it, a click waits to reveal, or its
    // menu is open. A busy row must stay where it is.
    bool isBusy() const;
    bool isMenuOpen() const;
    bool isHovered() const { return m_hovered; }
    // `animated` only matters while the row is shown: a hidden row changes at once.
    void setHovered(bool hovered, bool animated = true);

    // The hover's parts as drawn now: at rest 0 or 1 for the opacities, 0 for the path's
    // offset (below its place while it comes in), 1 for the reveal button's scale.
    struct HoverLook {
        double background = 0; // the light's opacity (0.07 when lit)
        double folderOpacity = 1;
        double pathOpacity = 0;
        double pathOffset = 0;
        double revealOpacity = 0;
        double revealScale = 0.8;
    };
    HoverLook hoverLook() const;
    bool isAnimating() const;

    static constexpr std::chrono::milliseconds hoverDuration{130};
    static constexpr std::chrono::milliseconds lineSwapDuration{120};
    // The second line as shown now: the folder, or the path while hovered.
    QString secondLine() const;
    // Where the hover buttons sit (empty while not hovered).
    QRectF copyButtonRect() const;
    QRectF revealButtonRect() const;

    void reveal();
    void open();
    void copyPath();
    void copyFileName();
    // The context menu: reveal, open, a divider, copy path, copy file name.
    std::unique_ptr<QMenu> makeMenu();

    static QString revealText();
    static QString copyPathText();

    QSize sizeHint() const override;
    // Where the name's and the second line's boxes begin in a row of `rowHeight` whose second
    // line is the path (else the folder). The two boxes stack by their fonts' heights and are
    // centred; where they are taller than the row (a font with much room over its letters for
    // marks), the lines stand by their letters' reach instead, on whole pixels, so that no
    // ascender or descender touches the row's edge and the two lines do not touch each other.
    struct TextLines {
        double nameTop = 0;
        double secondTop = 0;
    };
    static TextLines textLines(double rowHeight, bool pathLine);

signals:
    // The row stopped being busy (after what the user did there has run).
    void becameIdle();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool event(QEvent *event) override;

private:
    static TextLines measureTextLines(double rowHeight, bool pathLine);
    // Where the hover buttons sit once hovered, whatever the state now.
    QRectF hoveredRevealRect() const;
    QRectF hoveredCopyRect() const;
    double secondLineHeight(bool path) const;
    FileSearchResult m_result;
    QIcon m_icon;
    double m_rowHeight;
    // textLines for the height and the second line last drawn: its measuring is not redone on
    // every frame of a hover.
    struct {
        double rowHeight = -1;
        bool pathLine = false;
        TextLines lines;
    } m_drawnLines;
    Services m_s;
    bool m_hovered = false;
    void idleSoon();

    std::unique_ptr<pelmora::Timer> m_singleClick;
    // The presses of the current series of clicks: how many, and the last one's time and place.
    int m_pressCount = 0;
    quint64 m_lastPressTime = 0;
    QPointF m_lastPressAt;
    QPointer<QMenu> m_menu;
    TimedTransition *m_hoverMotion;
    TimedTransition *m_lineSwap;
    double m_hoverFrom = 0; // the hover's share drawn when its motion started
    double m_swapFrom = 0;
};
