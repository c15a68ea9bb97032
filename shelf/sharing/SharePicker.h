#pragma once

#include "platform/ShareServices.h"

#include <QMenu>
#include <QVariantList>

#include <functional>
#include <memory>

class SharingLifecycleDelegate;

// The share menu: the services that take all the items, shown at a place on the screen. It
// tells the session's delegate that it is up, which service was chosen (then hands the items
// to it), or that it closed without a choice. It deletes itself when closed.
class SharePicker : public QMenu {
    Q_OBJECT
public:
    SharePicker(QVariantList items, const QList<std::shared_ptr<pelmora::ShareService>> &services,
                std::shared_ptr<SharingLifecycleDelegate> delegate, QWidget *parent = nullptr);

    // Marks the picker presented and pops it up at `globalPosition`.
    void present(const QPoint &globalPosition);

    // Runs with the chosen service just before the items go to it.
    std::function<void(pelmora::ShareService *service)> onChosen;

private:
    QVariantList m_items;
    QList<std::shared_ptr<pelmora::ShareService>> m_services;
    std::shared_ptr<SharingLifecycleDelegate> m_delegate;
};
