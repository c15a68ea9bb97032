#pragma once

#include "island/VisualizerAnimationLoader.h"

#include <QImage>
#include <QUrl>
#include <QWidget>

#include <memory>

// Plays one visualizer animation in an endless loop, fitted into the view, at the
// animation's frame rate times the speed, and only while shown. A URL counts as installed
// once it has loaded; a failed load leaves the view empty and is tried again after a
// back-off (30 s, doubling up to 10 min), or on the next showing once that time is due.
class VisualizerPlayerView : public QWidget {
    Q_OBJECT
public:
    VisualizerPlayerView(VisualizerAnimationLoader *loader, pelmora::Clock &clock, QWidget *parent = nullptr);
    ~VisualizerPlayerView() override;

    // Plays `url` at `speed` (1 is normal). The installed URL only takes the new speed;
    // another URL loads (the old animation plays on until the new one is there).
    void setAnimation(const QUrl &url, double speed);

    QUrl url() const { return m_url; }
    double speed() const { return m_speed; }
    QUrl installedUrl() const { return m_installedUrl; }
    bool hasAnimation() const { return m_animation != nullptr; }
    bool isPlaying() const;
    // The frame shown now.
    size_t currentFrame() const;
    // When the next try of a failed URL is due; none when nothing waits.
    std::optional<std::chrono::milliseconds> retryDue() const { return m_retryDue; }

    static constexpr std::chrono::milliseconds firstRetry{30000};
    static constexpr std::chrono::milliseconds longestRetry{600000};
    // No faster than the display, whatever the animation's rate and speed ask.
    static constexpr std::chrono::milliseconds shortestFrame{16};

signals:
    void installed(const QUrl &url);
    void loadFailed(const QUrl &url, VisualizerLoadError error);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void startLoad();
    void loaded(const QUrl &url, const VisualizerAnimationLoader::Result &result);
    void retryIfDue();
    void scheduleFrame();
    std::chrono::milliseconds frameInterval() const;

    VisualizerAnimationLoader *m_loader;
    pelmora::Clock &m_clock;
    QUrl m_url;
    double m_speed = 1.0;
    QUrl m_installedUrl;
    QUrl m_loadingUrl;
    std::shared_ptr<const VisualizerAnimation> m_animation;
    std::chrono::milliseconds m_playStart{0};
    int m_failures = 0;
    std::optional<std::chrono::milliseconds> m_retryDue;
    std::unique_ptr<pelmora::Timer> m_frame;
    std::unique_ptr<pelmora::Timer> m_retry;
    // The last frame rendered, kept while neither the frame nor the size changes.
    QImage m_image;
    size_t m_imageFrame = 0;
};
