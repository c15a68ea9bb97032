#pragma once

#include "island/IslandViewModel.h"
#include "shell/IslandViews.h"
#include "platform/ScreenProvider.h"
#include "shell/IslandWindow.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace pelmora {
class ScreenUUIDCache;
class DragMonitor;
class PreferenceStore;
class WindowSystem;
} // namespace pelmora
class IslandCoordinator;

// The island windows and their view models: one per screen when the island shows on all
// displays, else the single one on the chosen screen (whose view model is kept across
// rebuilds). Makes, places and closes them; every window carries the island hints (above,
// on every desktop, off the task bar and pager) while it lives. A view model outlives the window that shows it: a closed window is deleted on a
// later turn and keeps reading its model until then.
class IslandWindows : public QObject {
    Q_OBJECT
public:
    struct Services {
        pelmora::PreferenceStore *preferences = nullptr;
        pelmora::ScreenUUIDCache *screens = nullptr;
        IslandCoordinator *coordinator = nullptr;
        pelmora::WindowSystem *windowSystem = nullptr;
        Qt::WindowFlags windowFlags;
        IslandViewModel::Services viewModel;
        IslandContentView::Services content;
        // What the island's views use besides these; each window's content, shelf and
        // camera are filled in from the two above.
        IslandViewServices views;
    };

    explicit IslandWindows(Services services, QObject *parent = nullptr);
    ~IslandWindows() override;

    // Makes, fills and shows one window (not yet placed).
    IslandWindow *createIslandWindow(IslandViewModel *vm);
    // The monitor of other programs' drags that windows made from now on follow; null: none.
    void setDragMonitor(pelmora::DragMonitor *drags) { m_drags = drags; }
    // At the top centre of the screen, shown.
    void positionWindow(IslandWindow *window, const pelmora::ScreenInfo &screen, bool changeAlpha);
    // The single window, made when there is none.
    void createSingleWindow();
    // Makes, removes and places the windows of the mode in use.
    void adjustWindowPosition(bool changeAlpha);
    // Closes the windows of the mode being left (`allDisplaysSettingChanged`: that setting
    // has just changed, so the mode left is the other one).
    void cleanupWindows(bool allDisplaysSettingChanged);

    IslandWindow *window() const { return m_window; }
    IslandViewModel *singleViewModel() const { return m_vm.get(); }
    const QHash<QString, IslandWindow *> &windows() const { return m_windows; }
    IslandViewModel *viewModel(const QString &uuid) const { return m_viewModels.value(uuid); }
    // The windows of the mode in use: every screen's, or the single one.
    QList<IslandWindow *> currentModeWindows() const;
    // The screen under the window's centre.
    std::optional<QString> screenUUIDOfWindow(const IslandWindow *window) const;
    // The view model of the island shown on that screen in the mode in use, if any.
    IslandViewModel *viewModelOnScreen(const QString &screenUUID) const;
    // The single island's screen: its window's, else the selected screen, else the main one.
    std::optional<pelmora::ScreenInfo> singleIslandScreen() const;

signals:
    // The most recently made window moved to another screen.
    void windowScreenChanged();

private:
    bool showOnAllDisplays() const;
    QSize windowSize() const;
    void closeWindow(IslandWindow *window);

    Services m_s;
    std::unique_ptr<IslandViewModel> m_vm;
    QPointer<IslandWindow> m_window;
    QHash<QString, IslandWindow *> m_windows;
    // Each owned by its window in m_windows.
    QHash<QString, IslandViewModel *> m_viewModels;
    // Closed, awaiting their deletion on a later turn.
    QList<QPointer<IslandWindow>> m_closedWindows;
    // Only the most recently made window is followed to another screen.
    QMetaObject::Connection m_windowScreenObserver;
    pelmora::DragMonitor *m_drags = nullptr;
};
