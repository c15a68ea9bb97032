#pragma once

#include <QList>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

class QWidget;

// Start-up work that the closed island does not need waits until the island has been
// painted once: the window comes first, the rest follows, in the order it was queued, one
// piece a turn of the event loop.
//
// A paint of a window `isIsland` accepts (the island shows on it, or will not show at all),
// while the window is exposed, releases the work, on a later turn of the event loop than
// the paint and once the painted frame has been handed to the display (`deliver`). When
// there is no island to paint (release()), or none paints within `longestWait` (a window
// that is never exposed), the work starts anyway.
class FirstPaint : public QObject {
    Q_OBJECT
public:
    using IslandTest = std::function<bool(const QWidget *window)>;

    // `deliver` sends the painted frame to the display before the work runs (the toolkit
    // would send it only when the event loop next waits, after the work).
    explicit FirstPaint(IslandTest isIsland, std::function<void()> deliver = {},
                        std::chrono::milliseconds longestWait = std::chrono::seconds(2), QObject *parent = nullptr);
    ~FirstPaint() override;

    // Runs `work` after the first paint: queued until then, at once afterwards.
    void after(std::function<void()> work);
    // Nothing will paint (no island window was shown): the queued work starts on the next
    // turn of the event loop.
    void release();
    bool isReleased() const { return m_released; }

signals:
    // The island was painted (or will not be): the queued work is about to run.
    void released();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void releaseSoon();
    void runNext();

    IslandTest m_isIsland;
    std::function<void()> m_deliver;
    QList<std::function<void()>> m_queued;
    QTimer m_longestWait;
    bool m_releasing = false;
    bool m_releaseAnnounced = false;
    bool m_released = false;
};
