// The lifetime of one sharing session, from the share picker's choice to its end.
#pragma once

#include "platform/ShareServices.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <memory>

namespace pelmora {
class Clock;
class Timer;
} // namespace pelmora

// One sharing session: told by its share picker and its sharing service what happens, it
// decides when the session begins and when it ends, and reports both through the actions the
// manager gave it. A service that never reports is ended 2 s after it was chosen or started.
// Made by SharingStateManager::makeDelegate; GUI thread only.
class SharingLifecycleDelegate : public QObject, public std::enable_shared_from_this<SharingLifecycleDelegate> {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds timeout{2000};

    SharingLifecycleDelegate(QUuid id, pelmora::Clock &clock, std::function<void()> onBegin,
                             std::function<void()> onFinish, std::function<void()> onEnd);
    ~SharingLifecycleDelegate() override;

    QUuid id() const { return m_id; }
    bool finished() const { return m_finished; }

    // The owner made a picker for its items and is about to show it: the session begins.
    void markPickerPresented();
    // The owner is about to hand its items to a named service without a picker: the session
    // begins and the timeout is armed.
    void markServiceStarted();

    // The picker closed, with the chosen service or none.
    void pickerDidChoose(pelmora::ShareService *service);
    // The service reports.
    void serviceWillShare();
    void serviceDidShare();
    void serviceDidFail();

    // Listens to the service's reports for this session.
    void watch(pelmora::ShareService *service);

private:
    void finish();
    void startTimeout();

    QUuid m_id;
    std::function<void()> m_onBegin;
    std::function<void()> m_onFinish;
    std::function<void()> m_onEnd;
    bool m_pickerActive = false;
    bool m_serviceInProgress = false;
    bool m_finished = false;
    std::unique_ptr<pelmora::Timer> m_timeout;
    // The services whose reports this session listens to, let go of when it ends.
    QList<QPointer<pelmora::ShareService>> m_watched;
};
