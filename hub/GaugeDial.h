#pragma once

#include "core/FrameClock.h"
#include "platform/Clock.h"

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QStaticText>
#include <QString>
#include <QWidget>

#include <chrono>
#include <optional>

// The numbers of a gauge of `size` showing `value`: a three-quarter ring open at the
// bottom, filled clockwise from the lower left. Pure.
struct GaugeDialLook {
    double lineWidth = 3.5;
    double arcEnd = 0;     // share of the full circle, 0...0.75
    QColor color;          // green below 0.6, orange below 0.85, red above
    QString figure;        // the centre text, or the whole percentage
    double symbolSize = 7; // point sizes
    double figureSize = 9;
    double captionSize = 8;

    static GaugeDialLook compute(double value, double size, const std::optional<QString> &centerText);
    static QColor levelColor(double value);
};

// Motions that share a frame clock step on one grid of its interval, whatever moment each
// started: they change in the same frames, and a run of d draws at most d / step + 1 of them.
// The grid moment at or before `at`, and the one at or after it.
inline std::chrono::milliseconds frameGridFloor(std::chrono::milliseconds at, std::chrono::milliseconds step)
{
    if (step.count() <= 0)
        return at;
    return at - std::chrono::milliseconds(((at.count() % step.count()) + step.count()) % step.count());
}
inline std::chrono::milliseconds frameGridCeil(std::chrono::milliseconds at, std::chrono::milliseconds step)
{
    const auto down = frameGridFloor(at, step);
    return down == at ? at : down + step;
}

// The ring gauge of the System tab: the ring, a symbol and a figure in its middle and an
// upper-case caption underneath. It reads nothing; its parent feeds it.
//
// A new value of the same gauge eases the arc and its colour there over 0.7 s, and the
// figure's changed digits roll up into place: over 0.4 s for a figure given as text, over
// the sample's 0.5 s for a percentage. The first value, and a dial turned into another
// gauge, show at once. Its frames come from a frame clock it may share with the parts that
// move with it, and only at the moments its drawing changes.
class GaugeDial : public QWidget {
    Q_OBJECT
public:
    // Without `frames`, the dial has a frame clock of its own at display rate.
    explicit GaugeDial(pelmora::Clock &clock, QWidget *parent = nullptr, FrameClock *frames = nullptr);
    ~GaugeDial() override;

    // Returns whether the dial draws anything new: a value that moves nothing by a pixel, nor
    // the figure, changes nothing on screen and draws nothing.
    bool set(double value, const QString &label, const QString &icon, double size,
             std::optional<QString> centerText = std::nullopt);
    // As drawn now, mid-way through a change; the settled look() once it is over.
    double drawnArcEnd() const;
    QColor drawnColor() const;
    // The rolling digits: what leaves, and how far the roll has come (1 at rest).
    QString leavingFigure() const { return m_figureFrom; }
    double figureRollProgress() const;
    bool isAnimating() const;

    static constexpr std::chrono::milliseconds arcDuration{700};
    static constexpr std::chrono::milliseconds textFigureDuration{400};
    static constexpr std::chrono::milliseconds percentFigureDuration{500};
    double value() const { return m_value; }
    QString label() const { return m_label; }
    GaugeDialLook look() const { return GaugeDialLook::compute(m_value, m_size, m_centerText); }
    // The ring's square inside the widget, and the caption's box.
    QRectF ringRect() const;
    QString captionText() const;

    QSize sizeHint() const override;

    // Over the island's opaque black: the dial fills its rectangle black and draws opaque, so
    // that its frames draw nothing beneath it again. Off, it draws over what is beneath.
    void setOverOpaqueBlack(bool over);
    bool isOverOpaqueBlack() const { return m_overBlack; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // A frame of a change is drawn only when it moves a pixel: the arc's end by half a pixel
    // along the ring, its colour, or the rolling digits by a step; then the next such moment
    // is asked of the frame clock.
    void frame();
    void scheduleFrame();
    std::chrono::milliseconds now() const { return m_frames->now(); }
    // The moment whose look is drawn at `at`, on the frame clock's grid, and where a run
    // ending at `at` draws its last frame.
    std::chrono::milliseconds shownAt(std::chrono::milliseconds at) const
    {
        return frameGridFloor(at, m_frames->frameInterval());
    }
    std::chrono::milliseconds stepAfter(std::chrono::milliseconds at) const
    {
        return frameGridCeil(at, m_frames->frameInterval());
    }
    double drawnArcEnd(std::chrono::milliseconds at) const;
    QColor drawnColor(std::chrono::milliseconds at) const;
    int drawnSpan(std::chrono::milliseconds at) const; // in sixteenths of a degree (negative: clockwise)
    int drawnRollStep(std::chrono::milliseconds at) const;
    int settledSpan(double arcEnd) const; // the arc's end at rest, in half pixels
    FrameClock::Look drawnLook(std::chrono::milliseconds at) const;
    // Where the figure is drawn, rolling digits included.
    QRectF figureRect() const;
    QRect figureArea() const; // what a frame of the digits alone repaints
    // The figure's texts, laid out once per sample rather than at every frame.
    void prepareFigure();
    // The parts that hold still between samples (track, symbol and caption), drawn once.
    const QPixmap &stillPicture(const GaugeDialLook &look);
    // The level arc over the whole track in the drawn colour, and its end's round cap, drawn
    // once per colour.
    QRect arcArea() const;
    const QImage &arcLayer(const GaugeDialLook &look);
    const QImage &capImage(const GaugeDialLook &look);

    FrameClock *m_frames;
    EasedRun m_arc{arcDuration};
    EasedRun m_figure{textFigureDuration};
    double m_arcFrom = 0;
    QColor m_colorFrom;
    QString m_figureFrom;
    bool m_shown = false; // set() has been called
    double m_value = 0;
    QString m_label;
    QString m_icon;
    double m_size = 36;
    std::optional<QString> m_centerText;

    QFont m_figureFont;
    double m_figureHeight = 0, m_figureAdvance = 0, m_steadyAdvance = 0, m_leavingAdvance = 0;
    QStaticText m_figureText, m_steadyText, m_leavingText, m_enteringText;
    QImage m_arcLayer, m_cap;
    QString m_arcLayerKey, m_capKey;
    QPixmap m_still;
    QString m_stillKey;
    int m_paintedSpan = 0;
    QRgb m_paintedColor = 0;
    int m_paintedRoll = -1;
    bool m_overBlack = false;
};
