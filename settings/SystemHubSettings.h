#pragma once

#include "settings/SettingsCollaborators.h"
#include "settings/SettingsControls.h"

#include <QCheckBox>
#include <QHash>
#include <QStringList>

#include <chrono>
#include <optional>

class QButtonGroup;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class TimedTransition;
namespace pelmora {
class Clock;
}

// A gauge's row on the hub's page: a check box drawn at an opacity of its own (dimmed while
// the gauge cannot be chosen). It wears no graphics effect, so that the fade of a sliding
// section can hold it: an effect inside another one paints wrongly.
class GaugeToggle : public QCheckBox {
    Q_OBJECT
public:
    using QCheckBox::QCheckBox;
    double opacity() const { return m_opacity; }
    void setOpacity(double opacity);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_opacity = 1;
};

// The hub's settings page: whether the hub is there at all, where and how the file search
// looks, how many results it gives, and which gauges the hub shows how often. Sections that
// come and go with the hub or its gauges slide in and out over 0.2 s while the page is shown.
class SystemHubSettings : public SettingsPane {
    Q_OBJECT
public:
    struct GaugeOption {
        QString id;
        QString label;
        QString icon;
    };
    static const QList<GaugeOption> &gaugeOptions();

    // The gauge list after switching `id` on or off, or none when the change is refused: at
    // most two gauges, at least one.
    static std::optional<QStringList> gaugesAfter(const QStringList &enabled, const QString &id, bool on);
    // The path list after adding what was typed (spaces and tabs at both ends dropped), or
    // none when there is nothing to add: a blank text, or a path already listed.
    static std::optional<QStringList> pathsAfterAdding(const QStringList &paths, const QString &typed);
    static QString trimSpacesAndTabs(const QString &text);

    explicit SystemHubSettings(const SettingsCollaborators &c, QWidget *parent = nullptr);

    QLineEdit *newPathField() const { return m_newPath; }
    QPushButton *addButton() const { return m_add; }
    void addPath();
    void removePath(const QString &path);

    // How far a sliding part has come in, as drawn now: 0 gone, 1 all there.
    double shownShare(QWidget *part) const;
    bool isSliding() const;
    static constexpr std::chrono::milliseconds slideDuration{200};

private:
    struct Slide {
        TimedTransition *motion = nullptr;
        double from = 0;
        bool in = true;
        int height = 0; // the part's own height, all there
    };
    void setPartShown(QWidget *part, bool shown);
    bool wearsEffectNear(const QWidget *part) const;
    void drawSlide(QWidget *part);
    void endSlide(QWidget *part);

    void showPaths();
    void showGauges();
    void showRefresh();
    void updateSearchScopes();

    SettingsCollaborators m_c;
    pelmora::Clock &m_clock;
    QHash<QWidget *, Slide> m_slides;
    QList<QWidget *> m_enabledOnly;
    QList<QWidget *> m_gaugesOnly;
    QVBoxLayout *m_pathRows = nullptr;
    QLineEdit *m_newPath = nullptr;
    QPushButton *m_add = nullptr;
    QList<GaugeToggle *> m_gauges;
    QButtonGroup *m_refresh = nullptr;
};
