#pragma once

#include "island/IslandStateTypes.h"
#include "core/Spring.h"

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QRectF>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class IslandCoordinator;

// One tab of the bar: its label (carried for accessibility, never drawn), symbol and the
// tab it selects.
struct TabModel {
    QUuid id;
    QString label; // untranslated; translated in the "TabSelectionView" context
    QString icon;
    NotchViews view;
};

// The bar's tabs, Home then Shelf, made on first use. The System tab has no place here.
const QList<TabModel> &tabList();

// What the bar draws for one current tab, in the bar's own coordinates.
struct TabSelectionLayout {
    struct Cell {
        QRectF frame;
        QColor iconColor; // white when selected, gray otherwise
        bool selected = false;
    };
    QList<Cell> cells;
    std::optional<QRectF> highlight; // none while the current tab is not in the bar
    QSizeF size;

    static constexpr double height = 26;
    static constexpr double iconSide = 16;
    static constexpr double padding = 15; // on each side of the symbol
    static QColor highlightColor();
};
TabSelectionLayout tabSelectionLayout(NotchViews current);

// A plain icon button of the bar: the symbol in the colour its cell gives it, taking
// clicks over the capsule around the padded symbol.
class TabButton : public QAbstractButton {
    Q_OBJECT
public:
    TabButton(const QString &label, const QString &icon, QWidget *parent = nullptr);

    QString label() const { return m_label; }
    QString icon() const { return m_icon; }
    void setIconColor(const QColor &color);
    QColor iconColor() const { return m_iconColor; }
    bool selected() const { return m_selected; }
    void setSelected(bool selected) { m_selected = selected; }
    void setOnClick(std::function<void()> onClick) { m_onClick = std::move(onClick); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    QString m_label;
    QString m_icon;
    QColor m_iconColor = Qt::gray;
    bool m_selected = false;
    std::function<void()> m_onClick;
};

// The strip of tab buttons at the leading end of the header, over which a highlight
// capsule slides to the current tab. Reads and writes the coordinator's current view.
class TabSelectionView : public QWidget {
    Q_OBJECT
public:
    TabSelectionView(IslandCoordinator *coordinator, pelmora::Clock &clock, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    const QList<TabButton *> &buttons() const { return m_buttons; }
    // The highlight as drawn now (it moves while the spring runs); none when hidden.
    std::optional<QRectF> drawnHighlight() const;

    static constexpr Spring::Parameters selectionSpring{0.5, 1.0};

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void follow(bool animated);

    IslandCoordinator *m_coordinator;
    QList<TabButton *> m_buttons;
    Spring m_highlightX;
    bool m_highlightShown = false;
    double m_highlightWidth = 0;
};
