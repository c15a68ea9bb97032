/*
 * Plays one animation by working out at each paint which frame the elapsed time asks for. m_url is
 * the URL wanted, m_loadingUrl the one in flight and m_installedUrl the one m_animation came from.
 * startLoad() hands its result to loaded(), which installs the animation or sets the back-off. The
 * frame timer only asks for repaints; paintEvent() picks the frame and keeps its image.
 */
#include "island/VisualizerPlayerView.h"

#include <QPainter>

#include <cmath>

VisualizerPlayerView::VisualizerPlayerView(VisualizerAnimationLoader *loader, pelmora::Clock &clock, QWidget *parent)
    : QWidget(parent), m_loader(loader), m_clock(clock), m_frame(clock.createTimer(this)),
      m_retry(clock.createTimer(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(m_frame.get(), &pelmora::Timer::timeout, this, [this] {
        update();
        scheduleFrame();
    });
    connect(m_retry.get(), &pelmora::Timer::timeout, this, &VisualizerPlayerView::retryIfDue);
}

VisualizerPlayerView::~VisualizerPlayerView() = default;

void VisualizerPlayerView::setAnimation(const QUrl &url, double speed)
{
    const bool newSpeed = speed != m_speed;
    m_url = url;
    m_speed = speed;
    if (url == m_installedUrl) {
        if (newSpeed) {
            // Carry on from the frame shown now at the new pace.
            m_playStart = m_clock.now();
            m_frame->stop();
        }
        scheduleFrame();
        return;
    }
    if (url == m_loadingUrl)
        return;
    if (m_retryDue && m_clock.now() < *m_retryDue)
        return; // a failed URL waits for its back-off; a new URL resets it below
    startLoad();
}

void VisualizerPlayerView::startLoad()
{
    m_retry->stop();
    m_retryDue.reset();
    m_loadingUrl = m_url;
    const QUrl url = m_url;
    m_loader->load(url, this, [this, url](const VisualizerAnimationLoader::Result &result) { loaded(url, result); });
}

void VisualizerPlayerView::loaded(const QUrl &url, const VisualizerAnimationLoader::Result &result)
{
    if (url != m_loadingUrl)
        return; // a newer URL was asked for meanwhile
    m_loadingUrl.clear();
    if (url != m_url) {
        startLoad();
        return;
    }
    if (!result) {
        // Nothing to show; try again later, less often each time.
        m_animation.reset();
        m_installedUrl.clear();
        m_frame->stop();
        m_image = QImage();
        // The wait is 30 s with m_failures at 0 and 480 s at 4; at 5 the shift gives 960 s, cut to
        // 600. Capping the shift keeps the product from overflowing as failures add up.
        const auto delay = std::min(longestRetry, firstRetry * (1 << std::min(m_failures, 5)));
        ++m_failures;
        // Kept beside the timer because a tick in a hidden view does nothing; showEvent() later
        // compares the clock with this time.
        m_retryDue = m_clock.now() + delay;
        m_retry->start(delay);
        update();
        emit loadFailed(url, result.error());
        return;
    }
    m_failures = 0;
    m_animation = *result;
    m_installedUrl = url;
    m_playStart = m_clock.now();
    // The cache is matched by frame and size alone, so an old image could pass for the new
    // animation's.
    m_image = QImage();
    scheduleFrame();
    update();
    emit installed(url);
}

void VisualizerPlayerView::retryIfDue()
{
    // A hidden view waits until it is shown again.
    if (!isVisible() || !m_retryDue || m_clock.now() < *m_retryDue || m_url.isEmpty() || m_url == m_installedUrl)
        return;
    startLoad();
}

bool VisualizerPlayerView::isPlaying() const
{
    return m_frame->isActive();
}

// Needs an animation and a speed above zero, which scheduleFrame() checks first. 25 frames a
// second at speed 2 give 20 ms; at speed 4 the 10 ms are raised to 16.
std::chrono::milliseconds VisualizerPlayerView::frameInterval() const
{
    const double framesPerSecond = m_animation->frameRate() * m_speed;
    return std::max(shortestFrame, std::chrono::milliseconds(qRound(1000.0 / framesPerSecond)));
}

void VisualizerPlayerView::scheduleFrame()
{
    if (!m_animation || !isVisible() || m_speed <= 0 || m_frame->isActive())
        return;
    m_frame->start(frameInterval());
}

// Counts elapsed time, not ticks, so late ticks skip frames instead of slowing playback. At 24
// frames a second and speed 1, 2.5 s give frame 60, which is 10 in a 50-frame loop.
size_t VisualizerPlayerView::currentFrame() const
{
    if (!m_animation || m_speed <= 0)
        return 0;
    const double seconds = std::chrono::duration<double>(m_clock.now() - m_playStart).count();
    const auto frame = size_t(std::floor(seconds * m_animation->frameRate() * m_speed));
    return frame % m_animation->totalFrames();
}

void VisualizerPlayerView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    scheduleFrame();
    retryIfDue();
}

void VisualizerPlayerView::hideEvent(QHideEvent *event)
{
    m_frame->stop();
    QWidget::hideEvent(event);
}

void VisualizerPlayerView::paintEvent(QPaintEvent *)
{
    if (!m_animation)
        return;
    // Rendered in device pixels: a 40 by 30 view at ratio 1.5 takes a 60 by 45 image, and the
    // ratio set on it makes it draw at 40 by 30.
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    const size_t frame = currentFrame();
    if (m_image.isNull() || m_image.size() != pixels || m_imageFrame != frame) {
        m_image = m_animation->render(frame, pixels);
        m_image.setDevicePixelRatio(ratio);
        m_imageFrame = frame;
    }
    QPainter p(this);
    p.drawImage(QPointF(0, 0), m_image);
}
