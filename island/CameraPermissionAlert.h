#pragma once

#include <QString>

class QMessageBox;
namespace pelmora {
class SystemSettings;
}

// The alert that explains a refused camera permission and leads to the desktop's camera
// privacy page. The header's mirror button and the mirror itself word it differently.
struct CameraPermissionAlertTexts {
    QString title;
    QString message;
    QString openButton;
    QString cancelButton;
    bool operator==(const CameraPermissionAlertTexts &) const = default;
};

CameraPermissionAlertTexts mirrorButtonPermissionAlertTexts();
CameraPermissionAlertTexts mirrorPermissionAlertTexts();

// Shows the alert, application-modal, and returns at once; it deletes itself when closed.
// Its first button opens the camera privacy page through `settings`; the other button, or
// closing it otherwise, opens nothing.
QMessageBox *showCameraPermissionAlert(const CameraPermissionAlertTexts &texts, pelmora::SystemSettings *settings);
