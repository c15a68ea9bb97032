#include "shell/PelmoraIslandApp.h"

#include "platform/Diagnostics.h"
#include "platform/NotificationCenter.h"
#include "platform/PreferenceStore.h"
#include "platform/QuitSignalWatcher.h"
#include "platform/linux/JsonFilePreferenceBackend.h"
#include "platform/linux/QtScreenProvider.h"
#include "shell/PreferenceKeys.h"
#include "shell/ScreenIdentity.h"

#include <QApplication>

PelmoraIslandApp::PelmoraIslandApp() = default;

PelmoraIslandApp::~PelmoraIslandApp()
{
    // Reverse start-up order; the preference store writes what is pending as it goes.
    m_quitSignals.reset();
    m_screenUUIDs.reset();
    m_screens.reset();
    m_notifications.reset();
    m_preferences.reset();
}

void PelmoraIslandApp::start()
{
    using namespace pelmora;

    m_preferences = std::make_unique<PreferenceStore>(
        std::make_unique<JsonFilePreferenceBackend>(JsonFilePreferenceBackend::defaultPath()));
    PreferenceStore::setShared(m_preferences.get());
    PreferenceKeys::registerDefaults(*m_preferences);

    m_notifications = std::make_unique<NotificationCenter>();
    NotificationCenter::setShared(m_notifications.get());

    m_screens = std::make_unique<QtScreenProvider>();
    m_screenUUIDs = std::make_unique<ScreenUUIDCache>(m_screens.get());
    ScreenUUIDCache::setShared(m_screenUUIDs.get());

    m_quitSignals = std::make_unique<QuitSignalWatcher>();
    connect(m_quitSignals.get(), &QuitSignalWatcher::quitRequested, qApp, [](int signalNumber) {
        diag::plain(QStringLiteral("Pelmora Island quits (signal %1)").arg(signalNumber));
        QCoreApplication::quit();
    });

    diag::success(QStringLiteral("Pelmora Island %1 started on %2 screen(s)")
                      .arg(QCoreApplication::applicationVersion())
                      .arg(m_screens->screens().size()));
}
