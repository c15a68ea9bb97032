/*
 * Builds the widgets that settings panes are put together from and ties them to the preference
 * store. Stored values arrive through observers and are shown with signals blocked, while a user's
 * change leaves through a signal that ends in setValue(), so showing a value does not write it
 * back. SteppedSlider converts between integer thumb positions and real values, and
 * PreferenceSlider wraps it with two texts. SettingsPane hands out form layouts for its sections;
 * once they are filled, adoptPaneControls() walks the pane to settle wheel handling and check box
 * drawing, which takes its accent from the palette that tint() changes.
 */
#include "settings/SettingsControls.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyleOption>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

// The toggled handler keeps a reference to the key, not a copy, so the key must live as long as
// the box.
PreferenceToggle::PreferenceToggle(pelmora::PreferenceStore *preferences, const pelmora::StoredPreference<bool> &key,
                                   const QString &label, QWidget *parent)
    : QCheckBox(label, parent)
{
    setObjectName(key.name());
    preferences->observe(key, this, [this](bool on) {
        // Without the blocker, setChecked() would emit toggled and the handler below would store
        // the value that was just read.
        const QSignalBlocker quiet(this);
        setChecked(on);
    });
    connect(this, &QCheckBox::toggled, this, [this, preferences, &key](bool on) {
        preferences->setValue(key, on);
    });
}

// Takes no preference store at all, which is how the stored value stays untouched. The two
// children start without a parent; adding them to the layout gives them this widget as owner.
UnavailableToggle::UnavailableToggle(const QString &name, const QString &label, const QString &why, QWidget *parent)
    : QWidget(parent), m_checkBox(new QCheckBox(label)), m_reason(secondaryLabel(why))
{
    m_checkBox->setObjectName(name);
    m_checkBox->setEnabled(false);
    m_checkBox->setToolTip(why);
    m_reason->setObjectName(name + QStringLiteral("Reason"));
    m_reason->setWordWrap(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(m_checkBox);
    // Beneath the label, clear of the box.
    m_reason->setContentsMargins(style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, m_checkBox)
                                     + style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, m_checkBox),
                                 0, 0, 0);
    layout->addWidget(m_reason);
}

namespace {

// Passes the wheel on to the page (the nearest scroll area around the control) while the
// control has no focus. Spin boxes and pickers would otherwise take the focus from the
// wheel itself: they get a policy without it.
class WheelToPage final : public QObject {
public:
    using QObject::QObject;

protected:
    // Returning true ends the event here; returning false lets the control handle it as usual. A
    // control that has the focus therefore keeps its wheel, and one without it has the event
    // re-sent to the page.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Wheel)
            return false;
        auto *control = static_cast<QWidget *>(watched);
        if (control->hasFocus())
            return false;
        const auto *wheel = static_cast<QWheelEvent *>(event);
        // Goes outwards from the control, so with nested scroll areas the innermost one scrolls.
        // If there is none, the loop runs out and the wheel does nothing.
        for (QWidget *w = control->parentWidget(); w; w = w->parentWidget()) {
            auto *page = qobject_cast<QAbstractScrollArea *>(w);
            if (!page)
                continue;
            // A scroll area takes its wheel events through the viewport, and the event's local
            // position must be in that widget's coordinates, so it is worked out again from the
            // global one.
            QWidget *viewport = page->viewport();
            QWheelEvent passed(viewport->mapFromGlobal(wheel->globalPosition()), wheel->globalPosition(),
                               wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(), wheel->modifiers(),
                               wheel->phase(), wheel->inverted(), wheel->source(), wheel->pointingDevice());
            // sendEvent() delivers before it returns, so the event can live on the stack.
            QCoreApplication::sendEvent(viewport, &passed);
            break;
        }
        // Taken either way: the control itself never sees it.
        event->accept();
        return true;
    }
};

// Blends linearly per channel: a black `a` and a white `b` with a share of 0.6 give 0.4 in each
// channel. Alpha is not carried over; the result is opaque.
QColor mixed(const QColor &a, const QColor &b, double aShare)
{
    return QColor::fromRgbF(float(a.redF() * aShare + b.redF() * (1 - aShare)),
                            float(a.greenF() * aShare + b.greenF() * (1 - aShare)),
                            float(a.blueF() * aShare + b.blueF() * (1 - aShare)));
}

} // namespace

// Reaches only the controls that exist at the time of the call, at any depth, so call it after the
// pane has built its rows. The filter is a child of the pane and goes with it. With a null style
// the check boxes keep the one they have.
void adoptPaneControls(QWidget *pane, QStyle *checkBoxStyle)
{
    auto *wheel = new WheelToPage(pane);
    const QList<QWidget *> widgets = pane->findChildren<QWidget *>();
    for (QWidget *w : widgets) {
        // QSlider and not QAbstractSlider: the page's own scroll bar takes the wheel as it is.
        if (qobject_cast<QSlider *>(w) || qobject_cast<QAbstractSpinBox *>(w) || qobject_cast<QComboBox *>(w)) {
            w->setFocusPolicy(Qt::StrongFocus);
            w->installEventFilter(wheel);
        } else if (checkBoxStyle && qobject_cast<QCheckBox *>(w)) {
            w->setStyle(checkBoxStyle);
        }
    }
}

// Passes the style's name so that the proxy gets a base instance of its own. Given the
// application's style object instead, QProxyStyle would take ownership of it.
CheckBoxStyle::CheckBoxStyle() : QProxyStyle(QApplication::style()->name()) {}

void CheckBoxStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                  const QWidget *widget) const
{
    if (element != PE_IndicatorCheckBox) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const QPalette &palette = option->palette;
    const bool on = option->state & State_On;
    const bool partly = option->state & State_NoChange;
    const bool pressed = option->state & State_Sunken;
    // Both flags are needed: focus gained by a click then draws no ring, only focus reached from
    // the keyboard.
    const bool keyboardFocus = (option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange);
    const QColor page = palette.color(QPalette::Window);
    const QColor text = palette.color(QPalette::WindowText);
    const QColor accent = palette.color(QPalette::Highlight);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path, so the half-pixel inset puts a 1-pixel outline on whole
    // pixels: a 16-pixel box gets a path from 0.5 to 15.5 and a stroke from 0 to 16. The 2-pixel
    // focus ring is inset by another half below, to 1 and 15, and covers the same extent.
    const QRectF box = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = std::max<qreal>(2, box.width() * 0.2);
    // Half way and more from the page's colour to the text's: an outline that stands out
    // from any page the text can be read on (the disabled group greys the text, and so it).
    QColor outline = mixed(text, page, 0.6);
    QColor fill = palette.color(QPalette::Base);
    if (on || partly) {
        fill = option->state & State_Enabled ? accent : mixed(text, page, 0.35);
        // Taken from the fill before the pressed shade is mixed in, so pressing changes the inside
        // and not the edge. The focus colour comes last and overrides either outline.
        outline = fill.darker(115);
    }
    if (pressed)
        fill = mixed(fill, text, 0.8);
    if (keyboardFocus)
        outline = accent;
    painter->setPen(QPen(outline, keyboardFocus ? 2 : 1));
    painter->setBrush(fill);
    painter->drawRoundedRect(keyboardFocus ? box.adjusted(0.5, 0.5, -0.5, -0.5) : box, radius, radius);

    if (on || partly) {
        const qreal w = box.width(), h = box.height();
        // The mark scales with the box: at a width of 15 the pen is 2.1 wide, and it never gets
        // thinner than 1.5.
        QPen mark(palette.color(QPalette::HighlightedText), std::max<qreal>(1.5, w * 0.14));
        mark.setCapStyle(Qt::RoundCap);
        mark.setJoinStyle(Qt::RoundJoin);
        painter->setPen(mark);
        painter->setBrush(Qt::NoBrush);
        const QPointF o = box.topLeft();
        if (partly) {
            painter->drawLine(o + QPointF(w * 0.28, h * 0.5), o + QPointF(w * 0.72, h * 0.5));
        } else {
            const QPointF tick[] = {o + QPointF(w * 0.26, h * 0.52), o + QPointF(w * 0.44, h * 0.70),
                                    o + QPointF(w * 0.76, h * 0.32)};
            painter->drawPolyline(tick, 3);
        }
    }
    painter->restore();
}

// The underlying QSlider counts whole steps from 0, so 0 to 1 in steps of 0.1 becomes 0 to 10. The
// count is rounded because a division such as 0.3 / 0.1 comes out just below 3 and would be cut to
// 2. `step` must not be zero.
SteppedSlider::SteppedSlider(double minimum, double maximum, double step, QWidget *parent)
    : QSlider(Qt::Horizontal, parent), m_minimum(minimum), m_maximum(maximum), m_step(step)
{
    setRange(0, int(std::lround((maximum - minimum) / step)));
    setSingleStep(1);
    // The default page step of 10 would jump ten steps at once, which can be the whole length of a
    // short range.
    setPageStep(1);
    connect(this, &QSlider::valueChanged, this, [this] { emit valueMoved(currentValue()); });
}

double SteppedSlider::currentValue() const
{
    // Rounded to the step's own digits, so that 0.1 steps give 0.3 and not 0.30000000000000004.
    const double raw = m_minimum + value() * m_step;
    // Keeps six decimals, so steps finer than a millionth would be lost.
    return std::round(raw * 1e6) / 1e6;
}

void SteppedSlider::showValue(double value)
{
    // Keeps valueMoved for the user's changes. Otherwise the value snapped to a step would be
    // stored over the one being shown.
    const QSignalBlocker quiet(this);
    // Infinities go to the end they point at. NaN compares false and lands on the minimum; it must
    // not reach lround(), which has no defined result for it.
    if (!std::isfinite(value)) {
        setValue(value > 0 ? maximum() : minimum());
        return;
    }
    const double clamped = std::clamp(value, m_minimum, m_maximum);
    // Picks the nearest step: over 0 to 1 in steps of 0.1, a value of 0.34 puts the thumb at 3,
    // and currentValue() then gives 0.3.
    setValue(int(std::lround((clamped - m_minimum) / m_step)));
}

// The foot belongs to the outer layout and not to the scrolled content, which is why it stays in
// place while the sections move.
SettingsPane::SettingsPane(const QString &title, QWidget *parent) : QWidget(parent), m_title(title)
{
    setObjectName(QStringLiteral("pane"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll, 1);
    m_foot = new QVBoxLayout;
    outer->addLayout(m_foot);
    auto *content = new QWidget;
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(20, 16, 20, 16);
    m_column->setSpacing(14);
    m_toolbar = new QHBoxLayout;
    auto *heading = new QLabel(title);
    heading->setObjectName(QStringLiteral("paneTitle"));
    QFont font = heading->font();
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setBold(true);
    heading->setFont(font);
    m_toolbar->addWidget(heading);
    m_toolbar->addStretch();
    m_column->addLayout(m_toolbar);
    scroll->setWidget(content);
    // Sections are added after the toolbar; the stretch at the end keeps them at the top.
    m_column->addStretch();
}

// Inserts at count - 1, the index of the closing stretch: with only the toolbar and the stretch
// present that is 1, for the next section 2. This relies on the stretch staying the column's last
// item. With an empty footer no label is made and `footerOut` receives null.
QFormLayout *SettingsPane::addSection(const QString &header, const QString &footer, QGroupBox **boxOut,
                                      QLabel **footerOut)
{
    auto *holder = new QWidget;
    auto *holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    holderLayout->setSpacing(4);
    auto *box = new QGroupBox(header);
    auto *rows = new QFormLayout(box);
    rows->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    rows->setRowWrapPolicy(QFormLayout::DontWrapRows);
    holderLayout->addWidget(box);
    QLabel *footerLabel = nullptr;
    if (!footer.isEmpty()) {
        footerLabel = secondaryLabel(footer);
        footerLabel->setWordWrap(true);
        holderLayout->addWidget(footerLabel);
    }
    // Before the closing stretch.
    m_column->insertWidget(m_column->count() - 1, holder);
    if (boxOut)
        *boxOut = box;
    if (footerOut)
        *footerOut = footerLabel;
    return rows;
}

// Child widgets inherit these roles from the pane's palette unless they set them themselves, so
// one call reaches controls already there and those added later. CheckBoxStyle reads Highlight as
// its accent.
void SettingsPane::tint(const QColor &accent)
{
    QPalette p = palette();
    p.setColor(QPalette::Highlight, accent);
    p.setColor(QPalette::Link, accent);
    setPalette(p);
}

QLabel *secondaryLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    QPalette p = label->palette();
    // Set without a colour group, so the label has the same colour whether active, inactive or
    // disabled.
    p.setColor(QPalette::WindowText, p.color(QPalette::PlaceholderText));
    label->setPalette(p);
    return label;
}

// The part that doesn't depend on the key's type. The public template constructor delegates here
// first and then attaches the store, so the slider and labels exist before show() can be called.
PreferenceSlider::PreferenceSlider(const QString &name, double minimum, double maximum, double step, Text title,
                                   Text value, QWidget *parent)
    : QWidget(parent), m_slider(new SteppedSlider(minimum, maximum, step)), m_title(new QLabel),
      m_value(secondaryLabel({})), m_titleFor(std::move(title)), m_valueFor(std::move(value))
{
    setObjectName(name);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto *row = new QHBoxLayout;
    row->addWidget(m_title);
    row->addStretch();
    row->addWidget(m_value);
    layout->addLayout(row);
    layout->addWidget(m_slider);
}

// The texts come from the stored value, not from the thumb's position: 0.34 on a 0.1 grid shows
// the thumb at 0.3 but passes 0.34 to both text functions. A drag changes the texts only through
// the store's observer, which calls this.
void PreferenceSlider::show(double stored)
{
    m_slider->showValue(stored);
    // Either function may be left empty; calling an empty std::function would throw.
    m_title->setText(m_titleFor ? m_titleFor(stored) : QString());
    m_value->setText(m_valueFor ? m_valueFor(stored) : QString());
}

QString PreferenceSlider::titleText() const
{
    return m_title->text();
}

QString PreferenceSlider::valueText() const
{
    return m_value->text();
}

QString wholeNumberText(double value)
{
    // The limit lies below 2^53, up to which a double holds every whole number exactly, and well
    // inside qint64, where an out-of-range conversion would be undefined. 2.7 gives 2 and -2.7
    // gives -2.
    if (!std::isfinite(value) || std::abs(value) > 9.0e15)
        return QStringLiteral("–");
    return QString::number(qint64(value));
}
