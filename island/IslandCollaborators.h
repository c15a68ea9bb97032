#pragma once

// The narrow interfaces through which the island's state reaches the rest of the
// program. The composition root plugs the real implementations in; tests hand fakes.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The helper service's answer about accessibility trust. A failed call is not an
// answer: it must never be taken for "not trusted".
enum class TrustAnswer { trusted, notTrusted, failed };

class AccessibilityTrust {
public:
    virtual ~AccessibilityTrust() = default;
    // Each calls `done` exactly once, later, on the main thread.
    virtual void isAccessibilityAuthorized(std::function<void(TrustAnswer)> done) = 0;
    virtual void ensureAccessibilityAuthorization(bool promptIfNeeded, std::function<void(TrustAnswer)> done) = 0;
};

// The media-key interceptor, as far as the island arms and disarms it.
class MediaKeyControl {
public:
    virtual ~MediaKeyControl() = default;
    virtual void start(bool promptIfNeeded) = 0;
    virtual void stop() = 0;
};

// Whether the shelf holds anything.
class ShelfContents {
public:
    virtual ~ShelfContents() = default;
    virtual bool hasItems() const = 0;
};

// Whether a sharing session runs, which keeps the island open.
class SharingState {
public:
    virtual ~SharingState() = default;
    virtual bool preventNotchClose() const = 0;
};

// The now-playing model, as far as the island needs it.
class NowPlayingSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The desktop-entry id of the application whose player is followed; none before
    // anything played.
    virtual std::optional<QString> bundleIdentifier() const = 0;
    // Asks the active source for fresh state (the island just opened).
    virtual void forceUpdate() = 0;
    virtual bool isPlaying() const = 0;
    // Nothing has played for a while: the player has nothing to show.
    virtual bool isPlayerIdle() const = 0;

signals:
    void bundleIdentifierChanged();
    void playbackChanged();
};

class QMimeData;

// Where dropped files, links and texts go: the shelf. The island hands over a copy of
// everything the drop carried (a drop's own data is valid only during the drop).
class ShelfDropTarget {
public:
    virtual ~ShelfDropTarget() = default;
    virtual void load(std::shared_ptr<const QMimeData> dropped) = 0;
};

// The settings window.
class SettingsPresenter {
public:
    virtual ~SettingsPresenter() = default;
    virtual void showWindow() = 0;
};

// The webcam mirror, as far as its button needs it.
class CameraControl {
public:
    enum class Authorization { notDetermined, restricted, denied, authorized };
    virtual ~CameraControl() = default;
    virtual Authorization authorizationStatus() const = 0;
    virtual void checkAndRequestVideoAuthorization() = 0;
    virtual bool isSessionRunning() const = 0;
    virtual bool cameraAvailable() const = 0;
    virtual void startSession() = 0;
    virtual void stopSession() = 0;
    // The "camera access needed" alert with its button to the privacy settings.
    virtual void showPermissionAlert() = 0;
};
