/*
 * Builds a menu of the services that take all the items together and reports the user's pick, or
 * its absence, to the session delegate, which heeds a close without a choice only if present()
 * showed the menu.
 */
#include "shelf/sharing/SharePicker.h"

#include "core/ColorHelpers.h"
#include "shelf/sharing/SharingLifecycleDelegate.h"

#include <QTimer>

SharePicker::SharePicker(QVariantList items, const QList<std::shared_ptr<pelmora::ShareService>> &services,
                         std::shared_ptr<SharingLifecycleDelegate> delegate, QWidget *parent)
    : QMenu(parent)
    , m_items(std::move(items))
    , m_delegate(std::move(delegate))
{
    setAttribute(Qt::WA_DeleteOnClose);
    Color::makeDarkPopup(this);
    for (const std::shared_ptr<pelmora::ShareService> &service : services) {
        if (!service->canPerform(m_items))
            continue;
        m_services.append(service);
        QAction *entry = addAction(service->icon(), pelmora::shareServiceDisplayName(service->title()));
        connect(entry, &QAction::triggered, this, [this, service] {
            // The delegate, then the failure report, start listening before perform(), so neither
            // misses an early report.
            m_delegate->pickerDidChoose(service.get());
            if (onChosen)
                onChosen(service.get());
            service->perform(m_items);
        });
    }
    if (m_services.isEmpty())
        addAction(tr("No way to share these items"))->setEnabled(false);
    // A menu hides before it reports the chosen entry: "no choice" goes a turn later, and the
    // delegate ignores it once a service was chosen.
    connect(this, &QMenu::aboutToHide, this, [this] {
        // The captured pointer keeps the delegate alive until the timer fires, when the menu may
        // already be deleted.
        QTimer::singleShot(0, m_delegate.get(), [delegate = m_delegate] { delegate->pickerDidChoose(nullptr); });
    });
}

void SharePicker::present(const QPoint &globalPosition)
{
    m_delegate->markPickerPresented();
    popup(globalPosition);
}
