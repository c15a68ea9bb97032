#pragma once
// Another program's drop with no toolkit behind it: plain xcb on a connection and a thread
// of its own, speaking XDND to a window of ours (enter, positions until the window accepts,
// drop) and answering the conversions of each target it offers the way the test says: at
// once, in INCR pieces, with a refusal, or never.

#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QStringList>
#include <QTimer>

#include <xcb/xcb.h>

#include <memory>

class RawDropSource {
public:
    enum class Answer { data, incr, refuse, never };
    struct Offer {
        QByteArray target; // an atom name: "text/uri-list", "UTF8_STRING", ...
        Answer answer = Answer::data;
        QByteArray bytes;
    };

    explicit RawDropSource(const QString &display, QList<Offer> offers);
    ~RawDropSource();
    RawDropSource(const RawDropSource &) = delete;
    RawDropSource &operator=(const RawDropSource &) = delete;

    bool ok() const;
    // Starts the drag onto `target` (an XdndAware window) at `rootPosition`; the drop follows
    // once the window accepts. Returns at once: the rest happens on the source's thread.
    void dropOn(xcb_window_t target, QPoint rootPosition);

    // What happened, in order: "drop <time>" when the drop was sent, "request <target> <time>"
    // for each conversion asked for, "finished" when the drop was finished.
    QStringList events() const;
    // How many conversions were asked for so far; whether the drop is finished.
    int requests() const;
    bool isFinished() const;
    // Waits (a generous bound) until the window has finished the drop.
    bool waitUntilFinished() const;
    // The URI that the window wrote into the promise property (XdndDirectSave0) of the
    // source's window before it asked for the promise; empty when it wrote none.
    QByteArray promisedUri() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Counts the turns of this thread's event loop (a timer's ticks) while the source waits for
// the drop to be read: from its first conversion asked for until the drop is finished. A
// program that stands still while it waits for the source counts none.
class TurnsWhileRead {
public:
    explicit TurnsWhileRead(const RawDropSource &source)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this, &source] {
            if (source.requests() > 0 && !source.isFinished())
                ++m_turns;
        });
        m_timer.start(10);
    }
    int turns() const { return m_turns; }

private:
    QTimer m_timer;
    int m_turns = 0;
};
