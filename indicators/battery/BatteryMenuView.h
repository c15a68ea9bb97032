#pragma once

#include <QList>
#include <QPainterPath>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>

// The battery popover's content: the level, the maximum capacity, one row per power
// condition that holds, and a button to the desktop's power settings.
class BatteryMenuView : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        bool isPluggedIn = false;
        bool isCharging = false;
        float levelBattery = 0;
        float maxCapacity = 0;
        qint64 timeToFullCharge = 0;
        bool isInLowPowerMode = false;
    };
    struct Row {
        QString text;
        QString symbol; // empty: a text alone
        bool operator==(const Row &) const = default;
    };
    struct Content {
        QString title;
        QString level;
        QList<Row> rows;
        QString settingsTitle;
    };
    static Content content(const Inputs &in);

    // `openSettings` opens the power settings and says whether it could; `onDismiss` then
    // closes the popover.
    BatteryMenuView(std::function<bool()> openSettings, std::function<void()> onDismiss, QWidget *parent = nullptr);

    void setInputs(const Inputs &in);
    const Inputs &inputs() const { return m_in; }
    Content content() const { return content(m_in); }
    // Where the settings button is.
    QRectF settingsRect() const;

    QSize sizeHint() const override;

    static constexpr double width = 280;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void openSettings();

    std::function<bool()> m_openSettings;
    std::function<void()> m_onDismiss;
    Inputs m_in;
    bool m_settingsPressed = false;
};

// The frameless popup window that holds the menu below the battery button. Says when the
// pointer comes over it or leaves it and when it closes, whoever closed it.
class BatteryPopover : public QWidget {
    Q_OBJECT
public:
    BatteryPopover(BatteryMenuView *menu, QWidget *anchor);

    BatteryMenuView *menu() const { return m_menu; }
    // Below the anchor, centred on it, kept on the anchor's screen, its arrow pointing at it.
    void place();
    // Where the arrow's tip stands, in the popover's own coordinates (its top edge).
    double arrowX() const { return m_arrowX; }

signals:
    void hoverChanged(bool hovering);
    void closed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QPainterPath outline() const;

    BatteryMenuView *m_menu;
    QPointer<QWidget> m_anchor;
    double m_arrowX = 0;
};
