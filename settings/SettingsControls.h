#pragma once

#include "platform/PreferenceStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QList>
#include <QProxyStyle>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>

#include <functional>
#include <utility>

class QFormLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;

// A check box bound to one stored Bool: shows the stored value, writes every change at
// once and follows changes made elsewhere. Named after its key.
class PreferenceToggle : public QCheckBox {
    Q_OBJECT
public:
    PreferenceToggle(pelmora::PreferenceStore *preferences, const pelmora::StoredPreference<bool> &key,
                     const QString &label, QWidget *parent = nullptr);
};

// A switch for what this desktop can never do: shown off and disabled whatever is stored (the
// stored value stays as it is, for a desktop where it could act), with the reason as its
// tooltip and in small type beneath it. The check box is named after its key.
class UnavailableToggle : public QWidget {
    Q_OBJECT
public:
    UnavailableToggle(const QString &name, const QString &label, const QString &why, QWidget *parent = nullptr);

    QLabel *reason() const { return m_reason; }

private:
    QCheckBox *m_checkBox;
    QLabel *m_reason;
};

// What every pane's controls share, settled in one place for a pane and all it holds:
// - a slider, spin box or picker takes the wheel only once it has the focus (a click or
//   Tab); until then the wheel scrolls the page it is on, so that scrolling over one never
//   changes a setting;
// - check boxes draw their box with an outline that stands out from the page and a filled
//   accent box when on, under light and dark palettes alike.
// `checkBoxStyle` is what check boxes draw with; it must outlive them (see CheckBoxStyle).
void adoptPaneControls(QWidget *pane, QStyle *checkBoxStyle);

// The panes' check boxes: the desktop's style for everything but the box itself. Some
// styles (Fusion among them) outline the box in a shade of the window's colour, which all
// but disappears under a dark palette.
class CheckBoxStyle : public QProxyStyle {
    Q_OBJECT
public:
    CheckBoxStyle();
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
};

// A slider over [minimum, maximum] in steps of `step`: every position it can take is a
// whole number of steps from the minimum, so it can only ever give such values. Setting a
// value from outside moves the thumb (to the nearer end when out of range) and says nothing.
class SteppedSlider : public QSlider {
    Q_OBJECT
public:
    SteppedSlider(double minimum, double maximum, double step, QWidget *parent = nullptr);

    double step() const { return m_step; }
    double currentValue() const;
    void showValue(double value);

signals:
    // The user moved the thumb to `value`.
    void valueMoved(double value);

private:
    double m_minimum;
    double m_maximum;
    double m_step;
};

// The frame of every pane: its title at the top with room for toolbar buttons beside it, a
// scrolling column of sections, and a foot that stays at the bottom.
class SettingsPane : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPane(const QString &title, QWidget *parent = nullptr);

    QString title() const { return m_title; }
    // The row beside the title, where a pane's toolbar buttons go.
    QHBoxLayout *toolbar() const { return m_toolbar; }
    QVBoxLayout *column() const { return m_column; }
    QVBoxLayout *foot() const { return m_foot; }

    // A grouped section: `header` above (none when empty), its rows, `footer` below in the
    // small secondary style (none when empty). Returns the rows' layout.
    QFormLayout *addSection(const QString &header, const QString &footer = {}, QGroupBox **box = nullptr,
                            QLabel **footerLabel = nullptr);

    // Tints the pane's controls with `accent`.
    void tint(const QColor &accent);

private:
    QString m_title;
    QHBoxLayout *m_toolbar;
    QVBoxLayout *m_column;
    QVBoxLayout *m_foot;
};

// A label in the small secondary style of the panes' footers and value texts.
QLabel *secondaryLabel(const QString &text, QWidget *parent = nullptr);

// A stepped slider bound to one stored number, with a row above it of a title and a value
// text, both worked out from the stored value. Named after its key.
class PreferenceSlider : public QWidget {
    Q_OBJECT
public:
    using Text = std::function<QString(double)>;

    // Over the key's range, which is also what the store reads a stored value within.
    template<class T>
    PreferenceSlider(pelmora::PreferenceStore *preferences, const pelmora::StoredPreference<T> &key, double step,
                     Text title, Text value, QWidget *parent = nullptr)
        : PreferenceSlider(key.name(), double(key.range().value().minimum), double(key.range().value().maximum), step,
                           std::move(title), std::move(value), parent)
    {
        preferences->observe(key, this, [this](T stored) { show(double(stored)); });
        connect(m_slider, &SteppedSlider::valueMoved, this, [this, preferences, &key](double moved) {
            // Whole-number keys take the value truncated toward zero.
            preferences->setValue(key, static_cast<T>(moved));
        });
    }

    SteppedSlider *slider() const { return m_slider; }
    QString titleText() const;
    QString valueText() const;

private:
    PreferenceSlider(const QString &name, double minimum, double maximum, double step, Text title, Text value,
                     QWidget *parent);
    void show(double stored);

    SteppedSlider *m_slider;
    QLabel *m_title;
    QLabel *m_value;
    Text m_titleFor;
    Text m_valueFor;
};

// A picker bound to one stored enum, one row per value with its text: shows the stored value
// (no row when the value is not offered) and follows changes made elsewhere. Named after its
// key. What a choice does is the caller's; storeChoices() stores it as it is.
template<class E>
QComboBox *enumPicker(pelmora::PreferenceStore *preferences, const pelmora::StoredPreference<E> &key,
                      const QList<std::pair<E, QString>> &rows)
{
    auto *picker = new QComboBox;
    picker->setObjectName(key.name());
    for (const auto &[value, text] : rows)
        picker->addItem(text, int(value));
    preferences->observe(key, picker, [picker](E stored) {
        const QSignalBlocker quiet(picker);
        picker->setCurrentIndex(picker->findData(int(stored)));
    });
    return picker;
}

// Stores every choice the user makes in `picker` (made by enumPicker for `key`).
template<class E>
QComboBox *storeChoices(QComboBox *picker, pelmora::PreferenceStore *preferences,
                        const pelmora::StoredPreference<E> &key)
{
    QObject::connect(picker, &QComboBox::activated, picker, [picker, preferences, &key](int index) {
        preferences->setValue(key, E(picker->itemData(index).toInt()));
    });
    return picker;
}

// A whole number for a value label: truncated toward zero, a dash for what is no finite
// number in range.
QString wholeNumberText(double value);
