#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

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

// The ring gauge of the System tab: the ring, a symbol and a figure in its middle and an
// upper-case caption underneath. It reads nothing; its parent feeds it.
class GaugeDial : public QWidget {
    Q_OBJECT
public:
    explicit GaugeDial(QWidget *parent = nullptr);

    void set(double value, const QString &label, const QString &icon, double size,
             std::optional<QString> centerText = std::nullopt);
    double value() const { return m_value; }
    QString label() const { return m_label; }
    double ringSize() const { return m_size; }
    GaugeDialLook look() const { return GaugeDialLook::compute(m_value, m_size, m_centerText); }
    // The ring's square inside the widget, and the caption's box.
    QRectF ringRect() const;
    QString captionText() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_value = 0;
    QString m_label;
    QString m_icon;
    double m_size = 36;
    std::optional<QString> m_centerText;
};
