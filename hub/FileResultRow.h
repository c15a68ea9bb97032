#pragma once

#include "hub/FileSearchResult.h"
#include "platform/Clock.h"

#include <QIcon>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <memory>

class QMenu;

namespace pelmora {
class FileViewer;
}

// What a result row does with its file.
struct FileResultActions {
    pelmora::FileViewer *viewer = nullptr;        // reveal: the file selected in the file manager
    std::function<void(const QUrl &file)> open;   // empty: the desktop's default application
};

// One line of the search results: the file's icon, name and folder. Hovered, it lights up,
// the folder line gives way to the full path with a copy button, and a reveal button shows
// at the end. One click reveals the file once the double-click interval has passed without
// a second; a double click opens it (and does not reveal it).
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
    void setHovered(bool hovered);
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
    // The least height that holds the name and the path lines in the fonts as drawn.
    static double minimumRowHeight();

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
    bool event(QEvent *event) override;

private:
    FileSearchResult m_result;
    QIcon m_icon;
    double m_rowHeight;
    Services m_s;
    bool m_hovered = false;
    void idleSoon();

    std::unique_ptr<pelmora::Timer> m_singleClick;
    QPointer<QMenu> m_menu;
};
