#include "platform/Clock.h"

#include <QCoreApplication>
#include <QList>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace pelmora {

struct Clock::Frames {
    explicit Frames(Clock &owner) : clock(owner) {}
    ~Frames()
    {
        for (FrameRequest *request : std::as_const(requests))
            request->m_frames = nullptr;
        delete timer.data();
    }

    double rate() const { return framesPerSecond > 0 ? std::min(framesPerSecond, 500.0) : defaultFrameRate; }
    // The k-th frame after `origin`, on a whole millisecond: on average no more often than the
    // rate, each on a tick of the clock.
    std::chrono::milliseconds frameAt(qint64 k) const
    {
        return origin + std::chrono::milliseconds(qint64(std::floor(double(k) * 1000 / rate())));
    }

    void schedule()
    {
        if (!timer) {
            // Owned by the application: the system clock outlives it, and holds no object
            // past its end.
            timer = clock.createTimer(QCoreApplication::instance()).release();
            QObject::connect(timer.data(), &Timer::timeout, timer.data(), [this] { fire(); });
        }
        if (timer->isActive())
            return;
        const auto now = clock.now();
        // From rest (the next frame's moment has passed unused), the first frame comes a
        // frame from now; while the frames run, on their next moment.
        if (!ticked || now >= frameAt(frame + 1)) {
            origin = now;
            frame = 0;
            ticked = true;
        }
        timer->start(frameAt(frame + 1) - now);
    }

    void fire()
    {
        const auto now = clock.now();
        // A late frame (after a slow paint) stands in for those it missed: none runs twice.
        while (frameAt(frame + 1) <= now)
            ++frame;
        // Each hears of this frame once, in the order asked; one that asks again meanwhile,
        // or is cancelled or goes before its turn, does not hear of it.
        QList<QPointer<FrameRequest>> due;
        for (FrameRequest *request : std::exchange(pending, {}))
            due.append(request);
        for (const QPointer<FrameRequest> &request : std::as_const(due)) {
            if (!request || !request->m_pending || pending.contains(request.data()))
                continue;
            request->m_pending = false;
            emit request->frame();
        }
        if (!pending.isEmpty())
            schedule();
    }

    Clock &clock;
    QPointer<Timer> timer;
    QList<FrameRequest *> requests;
    QList<FrameRequest *> pending;
    double framesPerSecond = 0;
    std::chrono::milliseconds origin{0};
    qint64 frame = 0;
    bool ticked = false;
};

Clock::Clock() : m_frames(std::make_unique<Frames>(*this)) {}

Clock::~Clock() = default;

std::unique_ptr<FrameRequest> Clock::createFrameRequest(QObject *parent)
{
    return std::unique_ptr<FrameRequest>(new FrameRequest(m_frames.get(), parent));
}

void Clock::setFrameRate(double framesPerSecond)
{
    m_frames->framesPerSecond = framesPerSecond;
}

double Clock::frameRate() const
{
    return m_frames->rate();
}

FrameRequest::FrameRequest(Clock::Frames *frames, QObject *parent) : QObject(parent), m_frames(frames)
{
    m_frames->requests.append(this);
}

FrameRequest::~FrameRequest()
{
    if (!m_frames)
        return;
    m_frames->requests.removeOne(this);
    m_frames->pending.removeOne(this);
}

void FrameRequest::request()
{
    if (m_pending || !m_frames)
        return;
    m_pending = true;
    m_frames->pending.append(this);
    m_frames->schedule();
}

void FrameRequest::cancel()
{
    if (!m_pending || !m_frames)
        return;
    m_pending = false;
    m_frames->pending.removeOne(this);
}

} // namespace pelmora
