#pragma once

// What a model below the island is made with in tests: the preferences in memory, a
// notification centre, a manual clock, and in the island's place a recorder of what the
// model asks of it. What the island then shows, and for how long, its own tests check.

#include "core/SneakPeekPresenter.h"
#include "platform/NotificationCenter.h"
#include "tests/support/ManualClock.h"
#include "tests/support/MemoryPreferenceBackend.h"

#include <QCoreApplication>
#include <QList>
#include <QObject>

// Every request in the order it came. A QObject, as the island is: a model that asks later
// checks first that the island is still there.
class RecordingSneakPeekPresenter final : public QObject, public SneakPeekPresenter {
public:
    // A sneak peek raised or cleared: the record it asks for, and how long it is to stay.
    struct PeekRequest {
        SneakPeek peek;
        double duration = 0;
        bool operator==(const PeekRequest &) const = default;
    };
    struct ExpandingHide {
        SneakContentType type = SneakContentType::battery;
        double delay = 0;
        bool operator==(const ExpandingHide &) const = default;
    };

    void setSneakPeekDuration(double seconds) override { durations.append(seconds); }
    void toggleSneakPeek(bool status, SneakContentType type, double duration, double value,
                         const QString &icon) override
    {
        peeks.append({SneakPeek{status, type, value, icon}, duration});
    }
    void toggleExpandingView(bool status, SneakContentType type, double value, BrowserType browser) override
    {
        expandings.append(ExpandedItem{status, type, value, browser});
    }
    void hideExpandingViewAfterDelay(SneakContentType type, double delay) override
    {
        expandingHides.append({type, delay});
    }

    // The record the latest request asks for; none when nothing was asked.
    SneakPeek lastPeek() const { return peeks.isEmpty() ? SneakPeek{} : peeks.last().peek; }
    void clear()
    {
        durations.clear();
        peeks.clear();
        expandings.clear();
        expandingHides.clear();
    }

    QList<double> durations; // setSneakPeekDuration
    QList<PeekRequest> peeks;
    QList<ExpandedItem> expandings;
    QList<ExpandingHide> expandingHides;
};

struct ModelWorld {
    std::shared_ptr<MemoryPreferenceBackend::State> stored = std::make_shared<MemoryPreferenceBackend::State>();
    std::unique_ptr<pelmora::PreferenceStore> prefs = MemoryPreferenceBackend::makeStore(stored);
    pelmora::NotificationCenter notifications;
    ManualClock clock;
    RecordingSneakPeekPresenter island;

    // Lets queued work of the event loop (posted notifications, deferred writes) run.
    static void turn()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
};
