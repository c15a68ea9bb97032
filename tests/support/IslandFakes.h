/*
 * Lets a test play the objects around the island without media keys, a camera, a player or a
 * desktop behind them. The fakes answer queries from public fields that the test sets directly,
 * and record commands as counters or lists that it reads afterwards. Setting a field tells nobody:
 * where the code under test has to hear of a change, setBundle() and announce() store the value
 * and then emit the signal.
 */
#pragma once

// Fakes of the island's collaborators (see island/IslandCollaborators.h).

#include "indicators/MediaKeyControl.h"
#include "island/CameraControl.h"
#include "island/SettingsPresenter.h"
#include "media/NowPlayingSource.h"
#include "shelf/sharing/SharingState.h"
#include "shelf/model/ShelfContents.h"
#include "shelf/drop/ItemProvider.h"
#include "shelf/model/ShelfDropTarget.h"
#include "tests/support/FakeIndicatorPeers.h"

#include <QList>

class FakeMediaKeyControl final : public MediaKeyControl {
public:
    // Keeps the argument of each call in order: a start with a prompt and then one without leave
    // {true, false}.
    void start(bool promptIfNeeded) override { starts.append(promptIfNeeded); }
    void stop() override { ++stops; }
    QList<bool> starts;
    int stops = 0;
};

class FakeShelfContents final : public ShelfContents {
public:
    bool hasItems() const override { return items; }
    bool items = false;
};

class FakeSharingState final : public SharingState {
public:
    bool preventNotchClose() const override { return sharing; }
    bool sharing = false;
};

class FakeNowPlaying final : public NowPlayingSource {
public:
    std::optional<QString> bundleIdentifier() const override { return bundle; }
    void forceUpdate() override { ++forcedUpdates; }
    bool isPlaying() const override { return playing; }
    bool isPlayerIdle() const override { return idle; }
    QString songTitle() const override { return title; }
    QString artistName() const override { return artist; }
    QImage albumArt() const override { return artwork; }
    QColor avgColor() const override { return color; }
    // Emits even when the bundle is the same as before, so a test can also repeat an announcement.
    void setBundle(std::optional<QString> b)
    {
        bundle = std::move(b);
        emit bundleIdentifierChanged();
    }
    std::optional<QString> bundle;
    int forcedUpdates = 0;
    bool playing = false;
    bool idle = true;
    QString title;
    QString artist;
    QImage artwork;
    QColor color = Qt::white;
};

class FakeShelfDropTarget final : public ShelfDropTarget {
public:
    // One entry per call, so the size of `drops` counts loads; the shared pointers keep the
    // providers alive for as long as they are listed.
    void load(QList<std::shared_ptr<ItemProvider>> providers) override { drops.append(std::move(providers)); }
    std::shared_ptr<PromiseFoldersInUse> promiseFoldersInUse() const override { return inUse; }
    QList<QList<std::shared_ptr<ItemProvider>>> drops;
    // Made once, so callers share the same object, and a test can look at it through this field.
    std::shared_ptr<PromiseFoldersInUse> inUse = std::make_shared<PromiseFoldersInUse>();
};

class FakeSettingsPresenter final : public SettingsPresenter {
public:
    void showWindow() override { ++shown; }
    int shown = 0;
};

class FakeCamera final : public CameraControl {
public:
    Authorization authorizationStatus() const override { return authorization; }
    // Counts the request and leaves `authorization` alone; the test decides the answer by setting
    // it.
    void checkAndRequestVideoAuthorization() override { ++authorizationRequests; }
    bool isSessionRunning() const override { return running; }
    bool cameraAvailable() const override { return available; }
    // Runs whatever `authorization` and `available` say, so a running session shows that the
    // caller chose to start it.
    void startSession() override { running = true; }
    void stopSession() override { running = false; }
    void showPermissionAlert() override { ++alerts; }

    Authorization authorization = Authorization::authorized;
    bool running = false;
    bool available = true;
    int authorizationRequests = 0;
    int alerts = 0;
};

#include "island/FullScreenMediaDetector.h"

// Full-screen spaces a test announces by hand.
class FakeFullScreenSpaces final : public FullScreenSpaceSource {
public:
    QList<FullScreenSpace> currentSpaces() const override { return spaces; }
    // The list is stored before the signal goes out, so a slot that asks currentSpaces() already
    // gets the new one.
    void announce(QList<FullScreenSpace> s)
    {
        spaces = std::move(s);
        emit spacesChanged(spaces);
    }
    QList<FullScreenSpace> spaces;
};
