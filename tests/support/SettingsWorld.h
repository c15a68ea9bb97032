#pragma once

// The settings' collaborators over the island's fakes, and a recorder of what the panes post.

#include "settings/SettingsCollaborators.h"
#include "tests/support/IslandWorld.h"

#include <QAbstractButton>
#include <QComboBox>

struct FakeQuickShare final : QuickShareProviders {
    QList<QuickShareProvider> providers;
    int discoveries = 0;
    QList<QuickShareProvider> availableProviders() const override { return providers; }
    void discoverProviders() override { ++discoveries; }
};

struct FakeFileSearch final : FileSearchScopes {
    int scopeUpdates = 0;
    int clears = 0;
    void updateSearchScopes() override { ++scopeUpdates; }
    void clear() override { ++clears; }
};

struct SettingsWorld : IslandWorld {
    FakeQuickShare quickShare;
    FakeFileSearch fileSearch;
    bool nowPlayingDeprecated = false;
    int quits = 0;
    QStringList posted;

    SettingsWorld()
    {
        build();
        // Preferences are heard from the store; this is the one announcement a pane makes.
        notifications.observe(QStringLiteral("mediaControllerChosenAgain"), &notifications,
                              [this](const pelmora::Notification &n) { posted.append(n.name); });
        // What building the coordinator announced is no pane's doing.
        delivered();
    }

    SettingsCollaborators collaborators(pelmora::LaunchAtLogin *login = nullptr)
    {
        SettingsCollaborators c;
        c.preferences = prefs.get();
        c.clock = &clock;
        c.notifications = &notifications;
        c.coordinator = coordinator.get();
        c.screens = &screens;
        c.launchAtLogin = login;
        c.quickShare = &quickShare;
        c.fileSearch = &fileSearch;
        c.isNowPlayingDeprecated = [this] { return nowPlayingDeprecated; };
        c.quit = [this] { ++quits; };
        return c;
    }

    // What was posted by the time the event loop has delivered it; cleared for the next step.
    QStringList delivered()
    {
        QCoreApplication::processEvents();
        return std::exchange(posted, {});
    }
};

template<class W = QWidget>
W *child(const QWidget *parent, const QString &name)
{
    return parent->findChild<W *>(name);
}

// A user's choice of a picker row.
inline void choose(QComboBox *picker, int index)
{
    picker->setCurrentIndex(index);
    emit picker->activated(index);
}

inline QStringList rows(const QComboBox *picker)
{
    QStringList texts;
    for (int i = 0; i < picker->count(); ++i)
        texts << picker->itemText(i);
    return texts;
}
