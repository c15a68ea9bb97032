#include "settings/SettingsWindowController.h"

#include "settings/SettingsView.h"

#include "core/ScreenFit.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

SettingsWindowController::SettingsWindowController(SettingsCollaborators collaborators, QObject *parent)
    : QObject(parent), m_c(std::move(collaborators)), m_window(std::make_unique<QWidget>(nullptr, Qt::Window))
{
    m_window->resize(700, 600);
    // Smaller where the screen has less room (its panes scroll), and never placed off it.
    keepWithinScreen(m_window.get());
    // Closing hides; the program goes on without it.
    m_window->setAttribute(Qt::WA_QuitOnClose, false);
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // The desktop's close-window keys (Ctrl+W) and Escape close it, as they do a dialog.
    for (auto *shortcut : {new QShortcut(QKeySequence::Close, m_window.get()),
                           new QShortcut(QKeySequence(Qt::Key_Escape), m_window.get())}) {
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &SettingsWindowController::close);
    }
    setupWindow();
}

SettingsWindowController::~SettingsWindowController() = default;

SettingsView *SettingsWindowController::settingsView()
{
    ensureView();
    return m_view;
}

void SettingsWindowController::ensureView()
{
    if (!m_window || m_view)
        return;
    m_view = new SettingsView(m_c, QStringLiteral("General"), m_updater);
    m_window->layout()->addWidget(m_view);
}

void SettingsWindowController::setupWindow()
{
    if (!m_window)
        return;
    m_window->setWindowTitle(tr("Pelmora Island 设置"));
    m_window->setObjectName(QStringLiteral("PelmoraIslandSettingsWindow"));
    delete m_view.data();
}

void SettingsWindowController::showWindow()
{
    if (!m_window)
        return;
    ensureView();
    if (m_window->isVisible()) {
        m_window->raise();
        m_window->activateWindow();
        return;
    }
    // Centred on the screen the pointer is on, as a newly shown window is.
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        QRect frame(QPoint(), m_window->size());
        frame.moveCenter(screen->availableGeometry().center());
        m_window->move(frame.topLeft());
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    // Once more on the next turn: a window manager may not give focus to a window it is
    // still mapping.
    QTimer::singleShot(0, this, [window = QPointer<QWidget>(m_window.get())] {
        if (window && window->isVisible()) {
            window->raise();
            window->activateWindow();
        }
    });
}

void SettingsWindowController::close()
{
    if (m_window)
        m_window->close();
}
