#include "settings/SettingsControls.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

PreferenceToggle::PreferenceToggle(pelmora::PreferenceStore *preferences, const pelmora::StoredPreference<bool> &key,
                                   const QString &label, QWidget *parent)
    : QCheckBox(label, parent)
{
    setObjectName(key.name());
    preferences->observe(key, this, [this](bool on) {
        const QSignalBlocker quiet(this);
        setChecked(on);
    });
    connect(this, &QCheckBox::toggled, this, [this, preferences, &key](bool on) {
        preferences->setValue(key, on);
        emit changedByUser(on);
    });
}

SteppedSlider::SteppedSlider(double minimum, double maximum, double step, QWidget *parent)
    : QSlider(Qt::Horizontal, parent), m_minimum(minimum), m_maximum(maximum), m_step(step)
{
    setRange(0, int(std::lround((maximum - minimum) / step)));
    setSingleStep(1);
    setPageStep(1);
    connect(this, &QSlider::valueChanged, this, [this] { emit valueMoved(currentValue()); });
}

double SteppedSlider::currentValue() const
{
    // Rounded to the step's own digits, so that 0.1 steps give 0.3 and not 0.30000000000000004.
    const double raw = m_minimum + value() * m_step;
    return std::round(raw * 1e6) / 1e6;
}

void SteppedSlider::showValue(double value)
{
    const QSignalBlocker quiet(this);
    if (!std::isfinite(value)) {
        setValue(value > 0 ? maximum() : minimum());
        return;
    }
    const double clamped = std::clamp(value, m_minimum, m_maximum);
    setValue(int(std::lround((clamped - m_minimum) / m_step)));
}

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
    p.setColor(QPalette::WindowText, p.color(QPalette::PlaceholderText));
    label->setPalette(p);
    return label;
}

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

void PreferenceSlider::show(double stored)
{
    m_slider->showValue(stored);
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
    if (!std::isfinite(value) || std::abs(value) > 9.0e15)
        return QStringLiteral("–");
    return QString::number(qint64(value));
}
