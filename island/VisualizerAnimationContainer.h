#pragma once

#include "core/PreferenceEnums.h"
#include "island/VisualizerPlayerView.h"

#include <QUrl>
#include <QWidget>

#include <optional>

namespace pelmora {
class PreferenceStore;
}

// Which animation plays for a stored visualizer: the record's file at its speed, or the
// animation that ships with the program at speed 1.
struct VisualizerChoice {
    QUrl url;
    double speed = 1.0;
    bool custom = false;
    bool operator==(const VisualizerChoice &) const = default;
};
VisualizerChoice visualizerChoice(const std::optional<CustomVisualizer> &selected);

// The closed island's animated visualizer: plays what `selectedVisualizer` names and
// follows its changes. Switching between the default and a stored record makes a new
// player; one record to another keeps the player and loads the new file.
class VisualizerAnimationContainer : public QWidget {
    Q_OBJECT
public:
    VisualizerAnimationContainer(pelmora::PreferenceStore *preferences, VisualizerAnimationLoader *loader,
                                 pelmora::Clock &clock, QWidget *parent = nullptr);

    VisualizerPlayerView *player() const { return m_player; }
    VisualizerChoice choice() const { return m_choice; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void follow(const std::optional<CustomVisualizer> &selected);

    VisualizerAnimationLoader *m_loader;
    pelmora::Clock &m_clock;
    VisualizerPlayerView *m_player = nullptr;
    VisualizerChoice m_choice;
};
