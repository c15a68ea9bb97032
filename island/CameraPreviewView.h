#pragma once

#include "island/CameraControl.h"

#include <QRectF>
#include <QString>
#include <QWidget>

#include <memory>

class WebcamManager;
namespace pelmora {
class Clock;
class PreferenceStore;
class SystemSettings;
class Timer;
} // namespace pelmora

// What the mirror's square shows, from the mirror's preferences and the camera's state. Pure.
struct CameraPreviewInputs {
    bool circle = false;              // mirrorShape
    bool cornerRadiusScaling = true;  // the preference of that name
    CameraControl::Authorization authorization = CameraControl::Authorization::notDetermined;
    bool isSessionRunning = false;
    bool hasPreview = false;          // a session is set up
    double width = 0;                 // of the square
};

struct CameraPreviewLook {
    double pictureRadius = 4;
    double placeholderRadius = 4;
    bool pictureShown = false;   // under the placeholder while not running, invisible
    double pictureOpacity = 0;
    bool placeholderShown = true;
    QString symbol;
    QString text;
    double symbolSize = 0;
};

CameraPreviewLook cameraPreviewLook(const CameraPreviewInputs &in);

// The webcam mirror: a square that shows the live picture mirrored like a looking glass, or
// a placeholder that invites a tap. A tap asks for the permission, explains a refused one,
// or switches the mirror on and off; leaving the screen stops the capture.
class CameraPreviewView : public QWidget {
    Q_OBJECT
public:
    struct Services {
        pelmora::PreferenceStore *preferences = nullptr;
        pelmora::Clock *clock = nullptr;
        pelmora::SystemSettings *settings = nullptr; // where the alert's button leads
    };

    CameraPreviewView(WebcamManager *manager, Services services, QWidget *parent = nullptr);
    ~CameraPreviewView() override;

    CameraPreviewInputs inputs() const;
    // The square, centred in the view.
    QRectF square() const;
    bool isRequestingAuthorization() const { return m_isRequestingAuthorization; }

    void tap();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    WebcamManager *m_manager;
    Services m_s;
    bool m_isRequestingAuthorization = false;
    std::unique_ptr<pelmora::Timer> m_authorizationTimer;
};
