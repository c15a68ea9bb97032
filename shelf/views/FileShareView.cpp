#include "shelf/views/FileShareView.h"

#include "core/PreferenceKeys.h"
#include "core/Symbols.h"
#include "core/TextStyle.h"
#include "platform/PreferenceStore.h"
#include "platform/ShareServices.h"
#include "shelf/drop/ItemProvidersFromMimeData.h"
#include "shelf/views/MiddleElidedText.h"
#include "shelf/views/QuickShareDialogs.h"

#include <QDragEnterEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kRadius = 12;
constexpr double kLineWidth = 3;
constexpr double kDash = 10;
constexpr double kCircleSide = 55;
constexpr double kIconSide = 34;
constexpr double kRowSpacing = 5;
constexpr double kPadding = 18;
// On a short field the circle gives way to the label, down to this, and keeps this much
// room from the edge above and below.
constexpr double kMinCircleSide = 24;
constexpr double kEdgeGap = 3;
constexpr double kTargetedScale = 1.06;
const QString kShareSymbol = QStringLiteral("square.and.arrow.up");

// What the field takes: files, links, texts, images and any other data, so anything that
// carries at least one format.
bool acceptable(const QMimeData *data)
{
    return data && !data->formats().isEmpty();
}

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

} // namespace

FileShareView::FileShareView(Services services, QWidget *parent) : QWidget(parent), m_s(std::move(services))
{
    Q_ASSERT(m_s.quickShare);
    setAcceptDrops(true);
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::PointingHandCursor);

    // A spring's feel: a quick overshoot that settles (response 0.36 s).
    m_scaleAnimation.setDuration(360);
    m_scaleAnimation.setEasingCurve(QEasingCurve::OutBack);
    connect(&m_scaleAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_iconScale = value.toDouble();
        update();
    });
    connect(&m_scaleAnimation, &QVariantAnimation::finished, this,
            [this] { m_iconScale = m_targeted ? kTargetedScale : 1.0; });

    m_spinner.setInterval(80);
    connect(&m_spinner, &QTimer::timeout, this, [this] {
        m_spinnerAngle = (m_spinnerAngle + 30) % 360;
        update();
    });

    connect(m_s.quickShare, &QuickShareService::availableProvidersChanged, this, qOverload<>(&QWidget::update));
    connect(m_s.quickShare, &QuickShareService::isPickerOpenChanged, this, &FileShareView::progressChanged);
    if (m_s.preferences)
        m_s.preferences->observe(PreferenceKeys::quickShareProvider, this, [this](const QString &) {
            updateGeometry(); // another name may need another width
            update();
        }, false);
}

FileShareView::~FileShareView() = default;

QString FileShareView::shownName() const
{
    return pelmora::shareServiceDisplayName(selectedProvider().id);
}

QFont FileShareView::labelFont() const
{
    return withHeavierFaceWhereMissing(islandFont(TextStyle::headline, QFont::DemiBold), shownName());
}

namespace {

// The lines a field of `fieldHeight` has for the label under a full circle: at least one.
int labelLineRoom(double fieldHeight, double lineHeight)
{
    return std::max(1, int((fieldHeight - 2 * kLineWidth - kCircleSide - kRowSpacing) / lineHeight));
}

} // namespace

QStringList FileShareView::labelLines() const
{
    return labelLines(labelFont());
}

QStringList FileShareView::labelLines(const QFont &font) const
{
    // The name takes the lines it needs under the circle, as a text without a line limit
    // does: the padding gives way to them, and only a name that would reach the field's edge
    // is cut.
    const QRectF box = fieldPath().boundingRect();
    const int maxLines = labelLineRoom(box.height(), QFontMetricsF(font).height());
    return middleElidedLines(shownName(), font, box.width() - 2 * kPadding, maxLines);
}

double FileShareView::circleSide() const
{
    const QFont font = labelFont();
    return circleSide(labelLines(font).size(), QFontMetricsF(font).height());
}

double FileShareView::circleSide(qsizetype lineCount, double lineHeight) const
{
    const double lines = double(lineCount) * lineHeight;
    const double room = fieldPath().boundingRect().height() - 2 * kLineWidth - 2 * kEdgeGap - kRowSpacing - lines;
    return std::clamp(room, kMinCircleSide, kCircleSide);
}

double FileShareView::widthForHeight(double height) const
{
    // As the field of that height lays its label out: lines under a full circle, at least one.
    const QFont font = labelFont();
    const QFontMetricsF metrics(font);
    const int maxLines = labelLineRoom(height - kLineWidth, metrics.height());
    const QString name = shownName();
    if (wrappedLineCount(name, font, height - kLineWidth - 2 * kPadding) <= maxLines)
        return height;
    // Too short to wrap the name whole: wide enough for it on its lines.
    return std::ceil(metrics.horizontalAdvance(name) / maxLines) + 2 * kPadding + kLineWidth + 1;
}

QuickShareProvider FileShareView::selectedProvider() const
{
    const QString id = m_s.preferences ? m_s.preferences->value(PreferenceKeys::quickShareProvider) : QString();
    return m_s.quickShare->provider(id);
}

bool FileShareView::showsProgress() const
{
    return m_isProcessing || m_s.quickShare->isPickerOpen();
}

QColor FileShareView::borderColor() const
{
    return m_targeted ? withAlpha(palette().color(QPalette::Highlight), 0.9) : withAlpha(Qt::white, 0.1);
}

void FileShareView::setTargeted(bool targeted)
{
    if (m_targeted == targeted)
        return;
    m_targeted = targeted;
    m_scaleAnimation.stop();
    m_scaleAnimation.setStartValue(m_iconScale);
    m_scaleAnimation.setEndValue(targeted ? kTargetedScale : 1.0);
    m_scaleAnimation.start();
    if (m_s.onTargetingChanged)
        m_s.onTargetingChanged(targeted);
    update();
}

void FileShareView::setProcessing(bool processing)
{
    m_isProcessing = processing;
    progressChanged();
}

void FileShareView::progressChanged()
{
    if (showsProgress())
        m_spinner.start();
    else
        m_spinner.stop();
    update();
}

void FileShareView::dragEnterEvent(QDragEnterEvent *event)
{
    if (!acceptable(event->mimeData()))
        return;
    event->acceptProposedAction();
    setTargeted(true);
}

void FileShareView::dragLeaveEvent(QDragLeaveEvent *)
{
    setTargeted(false);
}

void FileShareView::dropEvent(QDropEvent *event)
{
    setTargeted(false);
    if (m_s.onDrop)
        m_s.onDrop();
    // Accepted at once: what cannot be loaded or shared is the sharing service's to handle.
    // The drop is read while the event loop turns: the view may be gone by its end.
    QPointer<FileShareView> self(this);
    QList<std::shared_ptr<ItemProvider>> providers = itemProvidersFromMimeData(*event->mimeData(), m_s.filePromises, m_s.promiseFoldersInUse, m_s.dropTransfer);
    event->acceptProposedAction();
    if (!self)
        return;
    setProcessing(true);
    m_s.quickShare->shareDroppedProviders(std::move(providers), selectedProvider(), QuickShareDialogs::at(this),
                                          [self] {
                                              if (self)
                                                  self->setProcessing(false);
                                          });
}

void FileShareView::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton && fieldPath().contains(event->position());
}

void FileShareView::mouseReleaseEvent(QMouseEvent *event)
{
    if (std::exchange(m_pressed, false) && event->button() == Qt::LeftButton && fieldPath().contains(event->position()))
        if (QFileDialog *panel = QuickShareDialogs::pickFilesAndShare(*m_s.quickShare, selectedProvider(), this))
            m_filePanel = panel;
}

QPainterPath FileShareView::fieldPath() const
{
    QPainterPath path;
    const double half = kLineWidth / 2;
    path.addRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), kRadius, kRadius);
    return path;
}

void FileShareView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath field = fieldPath();
    const QRectF box = field.boundingRect();

    // The background: a dark gradient under a dashed edge, with a soft shadow below.
    p.save();
    for (int i = 1; i <= 3; ++i) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, int(0.6 * 255 / 8 / i)));
        p.drawPath(field.translated(0, 2 + i - 1));
    }
    p.restore();
    QLinearGradient fill(box.topLeft(), box.bottomRight());
    fill.setColorAt(0, QColor(0, 0, 0, int(0.35 * 255)));
    fill.setColorAt(1, QColor(0, 0, 0, int(0.2 * 255)));
    p.fillPath(field, fill);
    QPen edge(borderColor(), kLineWidth, Qt::CustomDashLine, Qt::RoundCap, Qt::MiterJoin);
    edge.setDashPattern({kDash / kLineWidth, kDash / kLineWidth});
    edge.setMiterLimit(10);
    p.strokePath(field, edge);

    // The content: the circle with the share symbol and the provider's icon, over its name.
    const QuickShareProvider provider = selectedProvider();
    const QFont font = labelFont();
    const QFontMetricsF metrics(font);
    const QStringList lines = labelLines(font);
    // A short field draws the circle and what it holds smaller, so that the label still fits.
    const double circle = circleSide(lines.size(), metrics.height());
    const double shrink = circle / kCircleSide;
    const double contentHeight = circle + kRowSpacing + lines.size() * metrics.height();
    const QPointF centre(box.center().x(), box.center().y() - contentHeight / 2 + circle / 2);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, int((m_targeted ? 0.11 : 0.09) * 255)));
    p.drawEllipse(centre, circle / 2, circle / 2);

    const qreal dpr = devicePixelRatioF();
    const QColor iconColour = m_targeted ? palette().color(QPalette::Highlight) : QColor(Qt::gray);
    const int natural = int(std::lround(20 * shrink));
    // The middle layer is the island's foreground, white; only the provider's layer above it
    // follows the targeting colour.
    p.drawImage(QRectF(centre.x() - natural / 2.0, centre.y() - natural / 2.0, natural, natural),
                symbolImage(kShareSymbol, natural, Qt::white, dpr));
    const QImage icon = provider.picture();
    p.save();
    p.translate(centre);
    p.scale(m_iconScale, m_iconScale);
    const double iconSide = kIconSide * shrink;
    const QRectF iconBox(-iconSide / 2, -iconSide / 2, iconSide, iconSide);
    if (!icon.isNull()) {
        const QSizeF fitted = QSizeF(icon.size()).scaled(iconBox.size(), Qt::KeepAspectRatio);
        p.drawImage(QRectF(QPointF(-fitted.width() / 2, -fitted.height() / 2), fitted), icon);
    } else {
        // No picture of its own: the share symbol at its natural size, not stretched.
        p.drawImage(QRectF(-natural / 2.0, -natural / 2.0, natural, natural),
                    symbolImage(kShareSymbol, natural, iconColour, dpr));
    }
    p.restore();

    p.setFont(font);
    p.setPen(QColor(255, 255, 255, int(0.8 * 255)));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QRectF line(box.left() + kPadding, centre.y() + circle / 2 + kRowSpacing + i * metrics.height(),
                          box.width() - 2 * kPadding, metrics.height());
        p.drawText(line, Qt::AlignCenter, lines[i]);
    }

    // Sharing or picking: a dim layer with a spinner.
    if (showsProgress()) {
        p.fillPath(field, QColor(0, 0, 0, int(0.3 * 255)));
        const double side = 20 * 0.8;
        QPen arc(Qt::white, 2, Qt::SolidLine, Qt::RoundCap);
        p.setPen(arc);
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(box.center().x() - side / 2, box.center().y() - side / 2, side, side),
                  -m_spinnerAngle * 16, 270 * 16);
    }
}
