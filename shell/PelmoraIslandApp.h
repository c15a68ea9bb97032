#pragma once

#include <QObject>

#include <memory>

namespace pelmora {
class NotificationCenter;
class PreferenceStore;
class QuitSignalWatcher;
class ScreenProvider;
} // namespace pelmora
class ScreenUUIDCache;

// The composition root: creates the program's shared instances in start-up order, owns
// them, and destroys them in reverse order before the application object goes.
class PelmoraIslandApp : public QObject {
    Q_OBJECT
public:
    PelmoraIslandApp();
    ~PelmoraIslandApp() override;

    // Builds everything and writes the start line.
    void start();

private:
    std::unique_ptr<pelmora::PreferenceStore> m_preferences;
    std::unique_ptr<pelmora::NotificationCenter> m_notifications;
    std::unique_ptr<pelmora::ScreenProvider> m_screens;
    std::unique_ptr<ScreenUUIDCache> m_screenUUIDs;
    std::unique_ptr<pelmora::QuitSignalWatcher> m_quitSignals;
};
