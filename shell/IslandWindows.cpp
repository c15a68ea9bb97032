#include "shell/IslandWindows.h"

#include "shell/IslandViews.h"

#include "core/PreferenceKeys.h"
#include "island/IslandCoordinator.h"
#include "platform/PreferenceStore.h"
#include "platform/ScreenUUIDCache.h"
#include "shell/IslandWindow.h"

#include <QSet>
#include <QScreen>
#include <QWindow>

IslandWindows::IslandWindows(Services services, QObject *parent)
    : QObject(parent)
    , m_s(std::move(services))
    , m_vm(std::make_unique<IslandViewModel>(m_s.viewModel, std::nullopt))
{
}

IslandWindows::~IslandWindows()
{
    // Every window goes before the single view model (a member, freed after this body);
    // the all-displays windows take their own view models along.
    qDeleteAll(m_windows);
    for (const QPointer<IslandWindow> &closed : std::as_const(m_closedWindows))
        delete closed.data();
    delete m_window.data();
}

bool IslandWindows::showOnAllDisplays() const
{
    return m_s.preferences->value(PreferenceKeys::showOnAllDisplays);
}

QSize IslandWindows::windowSize() const
{
    return QSize(qRound(m_s.preferences->value(PreferenceKeys::openNotchWidth)),
                 qRound(m_s.preferences->value(PreferenceKeys::openNotchHeight)) + 20);
}

IslandWindow *IslandWindows::createIslandWindow(IslandViewModel *vm)
{
    auto *window = new IslandWindow(vm, m_s.content, m_s.windowSystem, m_s.windowFlags, windowSize());
    // From its start, as the windows made before the monitor came do from its coming.
    window->followDrags(m_drags);
    IslandViewServices views = m_s.views;
    views.content = m_s.content;
    views.shelf = m_s.viewModel.shelf;
    views.camera = m_s.viewModel.camera;
    installIslandViews(window->contentView(), vm, views);
    // Its hints, and then its place, are given before the window is shown: the display
    // server answers at once then, where after the mapping every question waits behind the
    // window manager and the compositor taking the new window.
    if (m_s.windowSystem)
        m_s.windowSystem->applyIslandHints(window->windowHandle());
    // A window moved to another screen takes its drag detection along.
    disconnect(m_windowScreenObserver);
    if (QWindow *handle = window->windowHandle())
        m_windowScreenObserver = connect(handle, &QWindow::screenChanged, this, &IslandWindows::windowScreenChanged);
    return window;
}

void IslandWindows::positionWindow(IslandWindow *window, const pelmora::ScreenInfo &screen, bool changeAlpha)
{
    if (changeAlpha)
        window->setAlpha(0);
    const QRect frame = screen.geometry;
    window->move(frame.x() + frame.width() / 2 - window->width() / 2, frame.y());
    window->setAlpha(1);
    // A new window is shown once it is in its place.
    if (!window->isVisible())
        window->show();
}

void IslandWindows::closeWindow(IslandWindow *window)
{
    if (!window)
        return;
    if (m_s.windowSystem)
        m_s.windowSystem->clearIslandHints(window->windowHandle());
    window->close();
    // Later, not now: the call may come from inside the window's own event handling. Until
    // then the hidden window still follows the coordinator and reads its view model, which
    // is why a view model never goes before its window.
    window->deleteLater();
    m_closedWindows.removeIf([](const QPointer<IslandWindow> &w) { return w.isNull(); });
    m_closedWindows.append(window);
}

void IslandWindows::createSingleWindow()
{
    if (!m_window)
        m_window = createIslandWindow(m_vm.get());
}

void IslandWindows::adjustWindowPosition(bool changeAlpha)
{
    if (!showOnAllDisplays()) {
        const QString preferred = m_s.coordinator->preferredScreenUUID().value_or(QString());
        std::optional<pelmora::ScreenInfo> screen = m_s.screens->screen(preferred);
        if (screen) {
            m_s.coordinator->setSelectedScreenUUID(preferred);
        } else {
            const auto main = m_s.screens->provider()->mainScreen();
            const auto mainUUID = main ? displayUUID(*main) : std::nullopt;
            if (m_s.preferences->value(PreferenceKeys::automaticallySwitchDisplay) && mainUUID) {
                m_s.coordinator->setSelectedScreenUUID(*mainUUID);
                screen = main;
            } else {
                if (m_window)
                    m_window->setAlpha(0);
                return;
            }
        }
        m_vm->setScreenUUID(displayUUID(*screen));
        createSingleWindow();
        positionWindow(m_window, *screen, changeAlpha);
        if (m_vm->notchState() == NotchState::closed)
            m_vm->close();
        return;
    }

    const auto screens = m_s.screens->provider()->screens();
    QSet<QString> current;
    for (const auto &screen : screens)
        if (auto uuid = displayUUID(screen))
            current.insert(*uuid);
    for (const QString &uuid : m_windows.keys()) {
        if (current.contains(uuid))
            continue;
        closeWindow(m_windows.take(uuid)); // its view model goes with it
        m_viewModels.remove(uuid);
    }
    for (const auto &screen : screens) {
        const auto uuid = displayUUID(screen);
        if (!uuid)
            continue;
        if (!m_windows.contains(*uuid)) {
            auto *vm = new IslandViewModel(m_s.viewModel, uuid);
            IslandWindow *window = createIslandWindow(vm);
            // The window owns the view model it shows, so the model lives exactly as long as
            // the window: the window's content, made before it, is destroyed before it.
            vm->setParent(window);
            m_viewModels.insert(*uuid, vm);
            m_windows.insert(*uuid, window);
        }
        positionWindow(m_windows.value(*uuid), screen, changeAlpha);
        IslandViewModel *vm = m_viewModels.value(*uuid);
        if (vm->notchState() == NotchState::closed)
            vm->close();
    }
}

void IslandWindows::cleanupWindows(bool allDisplaysSettingChanged)
{
    const bool leavingAllDisplays = allDisplaysSettingChanged ? !showOnAllDisplays() : showOnAllDisplays();
    if (leavingAllDisplays) {
        // The view models go with their windows, on a later turn.
        for (IslandWindow *w : std::as_const(m_windows))
            closeWindow(w);
        m_windows.clear();
        m_viewModels.clear();
        return;
    }
    if (m_window) {
        closeWindow(m_window);
        disconnect(m_windowScreenObserver);
        m_window = nullptr;
    }
}

QList<IslandWindow *> IslandWindows::currentModeWindows() const
{
    if (showOnAllDisplays())
        return m_windows.values();
    return m_window ? QList<IslandWindow *>{m_window.data()} : QList<IslandWindow *>{};
}

std::optional<QString> IslandWindows::screenUUIDOfWindow(const IslandWindow *window) const
{
    if (!window)
        return std::nullopt;
    const QPoint centre = window->geometry().center();
    for (const auto &screen : m_s.screens->provider()->screens())
        if (screen.geometry.contains(centre))
            return displayUUID(screen);
    return std::nullopt;
}

IslandViewModel *IslandWindows::viewModelOnScreen(const QString &screenUUID) const
{
    if (showOnAllDisplays())
        return m_viewModels.value(screenUUID);
    if (m_window && screenUUIDOfWindow(m_window) == screenUUID)
        return m_vm.get();
    return nullptr;
}

std::optional<pelmora::ScreenInfo> IslandWindows::singleIslandScreen() const
{
    std::optional<pelmora::ScreenInfo> screen;
    if (auto uuid = screenUUIDOfWindow(m_window))
        screen = m_s.screens->screen(*uuid);
    if (!screen)
        screen = m_s.screens->screen(m_s.coordinator->selectedScreenUUID());
    if (!screen)
        screen = m_s.screens->provider()->mainScreen();
    return screen;
}
