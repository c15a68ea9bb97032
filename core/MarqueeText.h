#pragma once

#include "core/TextStyle.h"
#include "platform/Clock.h"

#include <QColor>
#include <QFont>
#include <QWidget>

#include <memory>

// The numbers of a one-line ticker: two copies of the text, 20 apart, slide left by one
// text width plus the gap per pass, so that the second copy lands where the first began.
struct MarqueeMetrics {
    double textWidth = 0;     // one copy
    double measuredWidth = 0; // half the two-copy row: textWidth + 10
    bool scrolls = false;     // measuredWidth > frameWidth, i.e. text wider than frameWidth - 10
    double passLength = 0;    // textWidth + 20
    double passDuration = 0;  // seconds: measuredWidth / 30
    double height = 0;        // the text style's point size x 1.3, or the font's line if taller

    static constexpr double gap = 20;
    static constexpr double speed = 30; // points per second of measured width
};
MarqueeMetrics marqueeMetrics(double textWidth, double frameWidth, double stylePointSize, double fontHeight = 0);

// The row's offset `elapsed` seconds after scrolling began: still for `minDuration`, then a
// linear pass, then again from the start.
double marqueeOffset(const MarqueeMetrics &metrics, double minDuration, double elapsed);

// One line of text in a fixed width that scrolls endlessly, right to left, when it does
// not fit. A new text (or font) snaps the row back and decides again a moment later.
class MarqueeText : public QWidget {
    Q_OBJECT
public:
    explicit MarqueeText(pelmora::Clock &clock, QWidget *parent = nullptr);
    ~MarqueeText() override;

    QString text() const { return m_text; }
    void setText(const QString &text);
    void setTextFont(const QFont &font);
    QFont textFont() const { return m_font; }
    // The style whose point size sets the height, whatever font is applied.
    void setTextStyle(TextStyle style);
    void setTextColor(const QColor &color);
    void setBackgroundColor(const QColor &color);
    void setMinDuration(double seconds) { m_minDuration = seconds; }
    // The visible width. A change alone does not restart the fit check, but a scrolling text
    // that fits the new width stops and rests at its start.
    void setFrameWidth(double width);

    // Measured on demand: shaping a text loads the fonts, which a row out of sight (the closed
    // island's track peek, say) need not do until it shows.
    MarqueeMetrics metrics() const
    {
        ensureMeasured();
        return m_metrics;
    }
    bool isScrolling() const { return m_animate; }
    double offset() const;

    QSize sizeHint() const override;

    static constexpr std::chrono::milliseconds restartDelay{10};

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void measure();
    void ensureMeasured() const;
    void startIfTooWide();
    void scheduleFrame();
    void applySize();

    pelmora::Clock &m_clock;
    QString m_text;
    QFont m_font = islandFont(TextStyle::body);
    TextStyle m_style = TextStyle::body;
    QColor m_textColor = Qt::white;
    QColor m_backgroundColor = Qt::transparent;
    double m_minDuration = 0;
    double m_frameWidth = 100;
    mutable MarqueeMetrics m_metrics;
    mutable bool m_measured = false;
    // The font as the text is drawn in it (a heavier face where the text's lacks the weight).
    mutable QFont m_shownFont;
    bool m_animate = false;
    std::chrono::milliseconds m_scrollStart{0};
    std::unique_ptr<pelmora::Timer> m_restart;
    std::unique_ptr<pelmora::Timer> m_frame;
};
