#pragma once

#include "settings/SettingsCollaborators.h"
#include "settings/SettingsControls.h"

#include <QStringList>

#include <optional>

class QButtonGroup;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// The hub's settings page: whether the hub is there at all, where and how the file search
// looks, how many results it gives, and which gauges the hub shows how often.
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

private:
    void showPaths();
    void showGauges();
    void showRefresh();
    void updateSearchScopes();

    SettingsCollaborators m_c;
    QList<QWidget *> m_enabledOnly;
    QList<QWidget *> m_gaugesOnly;
    QVBoxLayout *m_pathRows = nullptr;
    QLineEdit *m_newPath = nullptr;
    QPushButton *m_add = nullptr;
    QList<QCheckBox *> m_gauges;
    QButtonGroup *m_refresh = nullptr;
};
