#pragma once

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
