#pragma once

#include "platform/Clock.h"

#include <QPainterPath>
#include <QRectF>
#include <QWidget>

#include <memory>
#include <optional>

// Where the face's parts lie for a given eye height (4 open, 1 blinking), in its own
// 30 by 20 frame, y downwards.
struct MinimalFaceGeometry {
    QRectF leftEye;
    QRectF rightEye;
    QRectF nose;
    QPainterPath mouth; // stroked 2 wide
    QSizeF size{30, 20};
};
MinimalFaceGeometry minimalFaceGeometry(double eyeHeight);

// The eye height `ms` milliseconds after a blink began: closing ease-in-out over 0.1 s,
// then opening again over the next 0.1 s.
double minimalFaceEyeHeight(double ms);

// The tiny white idle face of the closed island: two eyes, a nose and a smile, blinking
// every 3.0 s while it is shown. One timer per face, stopped while the face is hidden.
class MinimalFaceFeatures : public QWidget {
    Q_OBJECT
public:
    explicit MinimalFaceFeatures(pelmora::Clock &clock, QWidget *parent = nullptr);
    ~MinimalFaceFeatures() override;

    bool isBlinking() const;
    double eyeHeight() const;

    QSize sizeHint() const override { return QSize(30, 20); }

    static constexpr std::chrono::milliseconds blinkPeriod{3000};
    static constexpr std::chrono::milliseconds blinkDuration{100};

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void fire();

    pelmora::Clock &m_clock;
    std::unique_ptr<pelmora::Timer> m_timer;
    std::optional<std::chrono::milliseconds> m_blinkStart; // while a blink runs
    std::chrono::milliseconds m_nextBlink{0};
};
