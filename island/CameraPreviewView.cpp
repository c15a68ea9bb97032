#include "island/CameraPreviewView.h"

#include "core/PreferenceKeys.h"
#include "core/Symbols.h"
#include "core/TextStyle.h"
#include "island/CameraPermissionAlert.h"
#include "island/WebcamManager.h"
#include "platform/Clock.h"
#include "platform/PreferenceStore.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>

using namespace std::chrono_literals;

CameraPreviewLook cameraPreviewLook(const CameraPreviewInputs &in)
{
    CameraPreviewLook look;
    if (in.circle) {
        look.pictureRadius = look.placeholderRadius = 100;
    } else {
        look.pictureRadius = in.cornerRadiusScaling ? 13 : 4;
        look.placeholderRadius = in.cornerRadiusScaling ? 12 : 4;
    }
    look.pictureShown = in.hasPreview;
    look.pictureOpacity = in.isSessionRunning ? 1 : 0;
    look.placeholderShown = !in.isSessionRunning;
    const bool denied = in.authorization == CameraControl::Authorization::denied;
    look.symbol = denied ? QStringLiteral("exclamationmark.triangle") : QStringLiteral("web.camera");
    look.text = denied ? CameraPreviewView::tr("Access Denied") : CameraPreviewView::tr("Mirror");
    look.symbolSize = in.width / 3.5;
    return look;
}

CameraPreviewView::CameraPreviewView(WebcamManager *manager, Services services, QWidget *parent)
    : QWidget(parent), m_manager(manager), m_s(services)
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_authorizationTimer = m_s.clock->createTimer(this);
    connect(m_authorizationTimer.get(), &pelmora::Timer::timeout, this, [this] { m_isRequestingAuthorization = false; });
    connect(m_manager, &WebcamManager::changed, this, qOverload<>(&QWidget::update));
    connect(m_manager, &WebcamManager::previewFrameChanged, this, qOverload<>(&QWidget::update));
    connect(m_s.preferences, &pelmora::PreferenceStore::valueChanged, this, qOverload<>(&QWidget::update));
}

CameraPreviewView::~CameraPreviewView() = default;

CameraPreviewInputs CameraPreviewView::inputs() const
{
    CameraPreviewInputs in;
    in.circle = m_s.preferences->value(PreferenceKeys::mirrorShape) == MirrorShapeEnum::circle;
    in.cornerRadiusScaling = m_s.preferences->value(PreferenceKeys::cornerRadiusScaling);
    in.authorization = m_manager->authorizationStatus();
    in.isSessionRunning = m_manager->isSessionRunning();
    in.hasPreview = m_manager->hasPreview();
    in.width = square().width();
    return in;
}

QRectF CameraPreviewView::square() const
{
    const double side = std::min(width(), height());
    return QRectF((width() - side) / 2, (height() - side) / 2, side, side);
}

void CameraPreviewView::tap()
{
    if (m_isRequestingAuthorization)
        return;
    switch (m_manager->authorizationStatus()) {
    case CameraControl::Authorization::restricted:
    case CameraControl::Authorization::denied: {
        QPointer<CameraPreviewView> self(this);
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self)
                    showCameraPermissionAlert(mirrorPermissionAlertTexts(), self->m_s.settings);
            },
            Qt::QueuedConnection);
        break;
    }
    case CameraControl::Authorization::notDetermined:
        // The mirror does not start by itself once access is granted: a later tap starts it.
        m_isRequestingAuthorization = true;
        m_manager->checkAndRequestVideoAuthorization();
        m_authorizationTimer->start(2000ms);
        break;
    case CameraControl::Authorization::authorized:
        if (m_manager->isSessionRunning())
            m_manager->stopSession();
        else if (m_manager->cameraAvailable())
            m_manager->startSession();
        break;
    }
}

namespace {

QPainterPath roundedSquare(const QRectF &rect, double radius)
{
    // A radius beyond half the side makes the square a circle, as the shape's rule has it.
    const double r = std::min(radius, rect.width() / 2);
    QPainterPath path;
    path.addRoundedRect(rect, r, r);
    return path;
}

} // namespace

void CameraPreviewView::paintEvent(QPaintEvent *)
{
    const QRectF box = square();
    if (box.isEmpty())
        return;
    const CameraPreviewLook look = cameraPreviewLook(inputs());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);

    const QImage frame = m_manager->previewFrame();
    if (look.pictureShown && look.pictureOpacity > 0 && !frame.isNull()) {
        p.save();
        p.setClipPath(roundedSquare(box, look.pictureRadius));
        p.setOpacity(look.pictureOpacity);
        // Aspect fill: the picture covers the square, its overflow cut off evenly; then
        // mirrored about the square's centre, like a looking glass.
        const QSizeF filled = QSizeF(frame.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
        p.translate(box.center());
        p.scale(-1, 1);
        p.drawImage(QRectF(-filled.width() / 2, -filled.height() / 2, filled.width(), filled.height()), frame);
        p.restore();
    }

    if (!look.placeholderShown)
        return;
    const QPainterPath placeholder = roundedSquare(box, look.placeholderRadius);
    p.fillPath(placeholder, QColor(20, 20, 20));
    // The hairline border lies inside the shape.
    QPen border(QColor(255, 255, 255, qRound(0.04 * 255)), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    border.setMiterLimit(10);
    p.setPen(border);
    p.setBrush(Qt::NoBrush);
    p.drawPath(roundedSquare(box.adjusted(0.5, 0.5, -0.5, -0.5), std::max(0.0, look.placeholderRadius - 0.5)));

    const QFont font = islandFont(TextStyle::caption2);
    const QFontMetricsF metrics(font);
    const int symbolPixels = std::max(1, qRound(look.symbolSize));
    const double spacing = 8;
    const double stackHeight = symbolPixels + spacing + metrics.height();
    const double top = box.center().y() - stackHeight / 2;
    const QImage symbol = symbolImage(look.symbol, symbolPixels, Qt::gray, devicePixelRatioF());
    p.drawImage(QRectF(box.center().x() - symbolPixels / 2.0, top, symbolPixels, symbolPixels), symbol);
    p.setFont(font);
    p.setPen(Qt::gray);
    p.drawText(QRectF(box.left(), top + symbolPixels + spacing, box.width(), metrics.height()), Qt::AlignHCenter,
               look.text);
}

void CameraPreviewView::mousePressEvent(QMouseEvent *event)
{
    // Taken, so that the release comes here too.
    event->setAccepted(event->button() == Qt::LeftButton && square().contains(event->position()));
}

void CameraPreviewView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && square().contains(event->position()))
        tap();
}

void CameraPreviewView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Leaving the screen ends the capture; coming back shows the placeholder until a tap.
    if (!event->spontaneous())
        m_manager->stopSession();
}
