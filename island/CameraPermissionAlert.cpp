#include "island/CameraPermissionAlert.h"

#include "platform/SystemSettings.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

namespace {

QString text(const char *source, const char *comment)
{
    return QCoreApplication::translate("CameraPermissionAlert", source, comment);
}

} // namespace

CameraPermissionAlertTexts mirrorButtonPermissionAlertTexts()
{
    return {text("需要摄像头权限", "Camera permission alert title"),
            text("请在系统设置中允许摄像头访问。", "Camera permission alert message"),
            text("打开设置", "Open settings button"), text("取消", "Cancel button")};
}

CameraPermissionAlertTexts mirrorPermissionAlertTexts()
{
    return {text("需要摄像头权限", "Camera permission alert title"),
            text("请在系统设置中允许摄像头访问以使用镜像功能。", "Camera permission alert message"),
            text("打开系统设置", "Open system settings button"), text("取消", "Cancel button")};
}

QMessageBox *showCameraPermissionAlert(const CameraPermissionAlertTexts &texts, pelmora::SystemSettings *settings)
{
    auto *box = new QMessageBox();
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->setIcon(QMessageBox::Warning);
    box->setText(texts.title);
    box->setInformativeText(texts.message);
    QPushButton *open = box->addButton(texts.openButton, QMessageBox::AcceptRole);
    QPushButton *cancel = box->addButton(texts.cancelButton, QMessageBox::RejectRole);
    box->setDefaultButton(open);
    box->setEscapeButton(cancel);
    QObject::connect(box, &QMessageBox::buttonClicked, box, [open, settings](QAbstractButton *clicked) {
        if (clicked == open && settings)
            settings->open(pelmora::SettingsPane::cameraPrivacy);
    });
    // The island never takes the focus; the alert must, so that it is seen and answered.
    box->show();
    box->raise();
    box->activateWindow();
    return box;
}
