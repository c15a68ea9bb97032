#pragma once

#include "platform/SystemSettings.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace pelmora {

class GSettingsKey;

// The settings programs of the common desktops, each started with a fixed argument list
// that names the page. The running desktop's own program (XDG_CURRENT_DESKTOP) comes
// first; otherwise the first one found on the PATH is used.
class DesktopSystemSettings final : public SystemSettings {
public:
    bool open(SettingsPane pane) override;

    // The program and its arguments for `pane`; none found gives an empty program.
    struct Command {
        QString program;
        QStringList arguments;
    };
    static Command commandFor(SettingsPane pane);
};

// The GNOME desktop's "input feedback sounds" switch (org.gnome.desktop.sound), read
// through GSettings. GIO is loaded on the first question, not at start; where GIO or the
// schema is missing the answer is no.
class GSettingsInputFeedback final : public InputFeedbackSetting {
public:
    // The schema and key are arguments for the tests; the program uses the defaults.
    explicit GSettingsInputFeedback(QString schema = QStringLiteral("org.gnome.desktop.sound"),
                                    QString key = QStringLiteral("input-feedback-sounds"));
    ~GSettingsInputFeedback() override;

    bool volumeFeedbackEnabled() override;

private:
    QString m_schema;
    QString m_key;
    std::unique_ptr<GSettingsKey> m_setting;
};

} // namespace pelmora
