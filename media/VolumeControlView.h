#pragma once

#include "platform/Clock.h"

#include <QPixmap>
#include <QWidget>

#include <chrono>
#include <optional>

class CustomSlider;
class MusicManager;
class EasedValue;
class QAbstractButton;

// The volume slot of the player's control row: a speaker button showing the playing
// application's level that slides out a small slider beside it. It sets the source's
// own volume, not the system's, at most once per `throttle` while the slider is dragged
// and once when the drag ends.
class VolumeControlView : public QWidget {
    Q_OBJECT
public:
    VolumeControlView(MusicManager &music, pelmora::Clock &clock, QWidget *parent = nullptr,
                      std::chrono::milliseconds throttle = std::chrono::milliseconds(100));

    double volumeValue() const { return m_volumeValue; }
    bool isSliderVisible() const { return m_sliderVisible; }
    // How far the slider stands out, 0 (hidden) to 1 (open): its scale and opacity, and the
    // share of its width the view takes.
    double sliderPresence() const;
    bool isTransitionRunning() const;
    QString symbolName() const;
    QAbstractButton *speakerButton() const { return m_button; }
    CustomSlider *slider() const { return m_slider; }

    QSize sizeHint() const override;

    static constexpr int buttonWidth = 24;
    static constexpr int spacing = 4;
    static constexpr QSize sliderSize{48, 10};
    static constexpr std::chrono::milliseconds toggleDuration{120};
    static constexpr std::chrono::milliseconds lostSupportDuration{200};

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void setSliderVisible(bool visible, std::chrono::milliseconds duration);
    void presenceMoved();
    void send(double level);
    void sendThrottled(double level);
    void takeModelVolume();

    MusicManager &m_music;
    pelmora::Clock &m_clock;
    std::chrono::milliseconds m_throttle;
    QAbstractButton *m_button;
    CustomSlider *m_slider;
    double m_volumeValue = 0.5;
    bool m_sliderVisible = false;
    std::optional<std::chrono::milliseconds> m_lastUpdate;
    EasedValue *m_presence;
    // The slider as drawn when its transition began: scaled and faded while it runs, so a
    // frame costs one image draw.
    QPixmap m_sliderPicture;
};
