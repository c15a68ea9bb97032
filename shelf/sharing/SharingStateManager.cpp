#include "shelf/sharing/SharingStateManager.h"

#include "core/NotificationNames.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/ShareServices.h"

#include <QPointer>

SharingLifecycleDelegate::SharingLifecycleDelegate(QUuid id, pelmora::Clock &clock, std::function<void()> onBegin,
                                                   std::function<void()> onFinish, std::function<void()> onEnd)
    : m_id(id)
    , m_onBegin(std::move(onBegin))
    , m_onFinish(std::move(onFinish))
    , m_onEnd(std::move(onEnd))
    , m_timeout(clock.createTimer(this))
{
    // The timer goes with the delegate, so a pending timeout of a gone delegate never fires.
    connect(m_timeout.get(), &pelmora::Timer::timeout, this, [this] {
        if (!m_finished)
            finish();
    });
}

SharingLifecycleDelegate::~SharingLifecycleDelegate() = default;

void SharingLifecycleDelegate::markPickerPresented()
{
    if (m_pickerActive || m_finished)
        return;
    m_pickerActive = true;
    m_onBegin();
}

void SharingLifecycleDelegate::markServiceStarted()
{
    if (m_serviceInProgress || m_finished)
        return;
    m_serviceInProgress = true;
    m_onBegin();
    startTimeout();
}

void SharingLifecycleDelegate::pickerDidChoose(pelmora::ShareService *service)
{
    if (m_finished)
        return;
    if (service) {
        // The picker counted the session already.
        watch(service);
        m_serviceInProgress = true;
        startTimeout();
    } else if (m_pickerActive && !m_serviceInProgress) {
        finish();
    }
}

void SharingLifecycleDelegate::serviceWillShare()
{
    if (m_finished)
        return;
    if (!m_pickerActive && !m_serviceInProgress) {
        m_onBegin();
        // A session begun here needs the timeout as much as a started one, or a service that
        // never reports would keep the island open for good.
        startTimeout();
    }
    m_serviceInProgress = true;
}

void SharingLifecycleDelegate::serviceDidShare()
{
    finish();
}

void SharingLifecycleDelegate::serviceDidFail()
{
    finish();
}

void SharingLifecycleDelegate::watch(pelmora::ShareService *service)
{
    connect(service, &pelmora::ShareService::willShare, this, &SharingLifecycleDelegate::serviceWillShare,
            Qt::UniqueConnection);
    connect(service, &pelmora::ShareService::shared, this, &SharingLifecycleDelegate::serviceDidShare,
            Qt::UniqueConnection);
    connect(service, &pelmora::ShareService::failed, this, &SharingLifecycleDelegate::serviceDidFail,
            Qt::UniqueConnection);
    if (!m_watched.contains(service))
        m_watched.append(service);
}

void SharingLifecycleDelegate::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    m_timeout->stop();
    // The service object outlives this session; its later reports belong to other sessions.
    for (const QPointer<pelmora::ShareService> &service : std::exchange(m_watched, {}))
        if (service)
            service->disconnect(this);
    // onEnd may drop the manager's reference: keep this alive until it has returned.
    const std::shared_ptr<SharingLifecycleDelegate> self = weak_from_this().lock();
    m_onFinish();
    m_onEnd();
}

void SharingLifecycleDelegate::startTimeout()
{
    m_timeout->start(timeout);
}

SharingStateManager::SharingStateManager(pelmora::Clock &clock, pelmora::NotificationCenter &notifications,
                                         QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_notifications(notifications)
{
}

SharingStateManager::~SharingStateManager() = default;

std::shared_ptr<SharingLifecycleDelegate> SharingStateManager::makeDelegate(std::function<void()> onEnd)
{
    const QUuid id = QUuid::createUuid();
    QPointer<SharingStateManager> manager(this);
    // The begin action must not hold the delegate (a cycle): it finds it through this.
    auto self = std::make_shared<std::weak_ptr<SharingLifecycleDelegate>>();
    auto delegate = std::make_shared<SharingLifecycleDelegate>(
        id, m_clock,
        [manager, self] {
            if (!manager)
                return;
            // From its begin to its end the manager keeps the delegate alive.
            if (const std::shared_ptr<SharingLifecycleDelegate> alive = self->lock())
                manager->m_activeDelegates.insert(alive->id(), alive);
            manager->beginSession();
        },
        [manager] {
            if (manager)
                manager->endSession();
        },
        [manager, id, onEnd = std::move(onEnd)] {
            if (onEnd)
                onEnd();
            if (manager)
                manager->m_activeDelegates.remove(id);
        });
    *self = delegate;
    return delegate;
}

void SharingStateManager::beginSession()
{
    ++m_activeSessions;
    updatePreventNotchClose();
}

void SharingStateManager::endSession()
{
    if (m_activeSessions <= 0)
        return;
    --m_activeSessions;
    updatePreventNotchClose();
}

void SharingStateManager::updatePreventNotchClose()
{
    const bool live = m_activeSessions > 0;
    if (live == m_preventNotchClose)
        return;
    m_preventNotchClose = live;
    emit preventNotchCloseChanged(live);
    if (!live)
        m_notifications.post(NotificationNames::sharingDidFinish);
}
