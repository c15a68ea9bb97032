#include "settings/OnboardingView.h"

#include "island/IslandCoordinator.h"
#include "settings/OnboardingPages.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr std::chrono::milliseconds kOnboardingFadeFrame{16};

// The ease-in-out timing curve: slow at both ends.
double onboardingEaseInOut(double t)
{
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
        return c;
    }();
    return curve.valueForProgress(std::clamp(t, 0.0, 1.0));
}

// Draws the leaving page over the one coming in as a dissolve: each pixel goes from the old
// page's towards the new page's, its alpha too. Two pages fading over each other would let
// what lies under both (the window's background, or the desktop through a compositor) show
// mid-way, though neither page lets it show at rest.
class PageDissolveEffect : public QGraphicsOpacityEffect {
public:
    using QGraphicsOpacityEffect::QGraphicsOpacityEffect;

protected:
    void draw(QPainter *painter) override
    {
        QPoint offset;
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
        if (pixmap.isNull())
            return;
        painter->save();
        // With a constant opacity the source mode mixes the two: old x opacity + new x (1 - opacity).
        painter->setCompositionMode(QPainter::CompositionMode_Source);
        painter->setOpacity(std::clamp(opacity(), 0.0, 1.0));
        painter->drawPixmap(offset, pixmap);
        painter->restore();
    }
};

void setOnboardingPageOpacity(QWidget *page, double opacity)
{
    if (auto *effect = page ? qobject_cast<QGraphicsOpacityEffect *>(page->graphicsEffect()) : nullptr)
        effect->setOpacity(opacity);
}

} // namespace

OnboardingView::OnboardingView(OnboardingStep start, OnboardingServices services, std::function<void()> onFinish,
                               std::function<void()> onOpenSettings, QWidget *parent)
    : QWidget(parent)
    , m_s(std::move(services))
    , m_onFinish(std::move(onFinish))
    , m_onOpenSettings(std::move(onOpenSettings))
    , m_step(start)
{
    Q_ASSERT(m_s.preferences && m_s.clock);
    setFixedSize(width, height);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_page = makePage(start);
    m_layout->addWidget(m_page, 0, Qt::AlignCenter);
    m_fadeFrame = m_s.clock->createTimer(this);
    connect(m_fadeFrame.get(), &pelmora::Timer::timeout, this, &OnboardingView::stepTransition);
}

QWidget *OnboardingView::permissionPage(OnboardingStep step, OnboardingStep next, PermissionRequest request,
                                        const QString &symbol, const QString &title, const QString &description,
                                        const QString &privacyNote)
{
    QPointer<OnboardingView> self(this);
    return new PermissionRequestView(
        symbol, title, description, privacyNote,
        [self, step, next, request] {
            if (!self)
                return;
            // Without a way to ask, the step counts as answered.
            const auto answered = [self, step, next] {
                if (self)
                    self->advanceFrom(step, next);
            };
            if (const auto &ask = self->m_s.*request)
                ask(answered);
            else
                answered();
        },
        [self, next] {
            if (self)
                self->show(next);
        },
        m_s.windowSystem, m_s.preferences);
}

QWidget *OnboardingView::makePage(OnboardingStep step)
{
    QPointer<OnboardingView> self(this);
    switch (step) {
    case OnboardingStep::welcome:
        return new WelcomeView(*m_s.clock, m_s.windowSystem, m_s.preferences, [self] {
            if (self)
                self->show(OnboardingStep::cameraPermission);
        });
    case OnboardingStep::cameraPermission:
        return permissionPage(
            step, OnboardingStep::accessibilityPermission, &OnboardingServices::requestCameraAccess,
            QStringLiteral("camera.fill"), tr("启用摄像头访问"),
            tr("Pelmora Island 包含镜像功能，让你可以快速通过灵动岛查看自己的外观。摄像头访问权限仅用于显示实时预览。你可以随时在应用中开启或关闭镜像功能。"),
            tr("摄像头仅在经过你同意后使用，不会录制或存储任何内容。"));
    case OnboardingStep::accessibilityPermission:
        return permissionPage(
            step, OnboardingStep::musicPermission, &OnboardingServices::requestAccessibility,
            QStringLiteral("hand.raised.fill"), tr("启用辅助功能访问"),
            tr("辅助功能权限用于将系统通知替换为 Pelmora Island 自定义指示器。这允许应用拦截媒体和亮度事件以显示自定义 HUD 覆盖层。"),
            tr("辅助功能访问仅用于改善媒体和亮度通知。不会收集或分享任何数据。"));
    case OnboardingStep::musicPermission:
        return new MusicControllerSelectionView(
            *m_s.preferences, m_s.notifications, m_s.isNowPlayingDeprecated && m_s.isNowPlayingDeprecated(),
            [self] {
                if (!self)
                    return;
                // The first run is over only here.
                if (self->m_s.coordinator)
                    self->m_s.coordinator->setFirstLaunch(false);
                self->show(OnboardingStep::finished);
            },
            m_s.windowSystem, *m_s.clock, m_s.urlOpener);
    case OnboardingStep::finished:
        return new OnboardingFinishView(
            [self] {
                if (self && self->m_onFinish)
                    self->m_onFinish();
            },
            [self] {
                if (self && self->m_onOpenSettings)
                    self->m_onOpenSettings();
            },
            m_s.windowSystem, m_s.preferences);
    }
    return new QWidget;
}

void OnboardingView::advanceFrom(OnboardingStep asking, OnboardingStep next)
{
    // An answer that comes after the user has skipped on never takes the flow back.
    if (m_step == asking)
        show(next);
}

void OnboardingView::show(OnboardingStep step)
{
    if (step == m_step)
        return;
    // A fade still under way ends where it was going.
    endTransition();
    m_step = step;
    QWidget *page = makePage(step);
    if (QWidget *old = m_page) {
        // The old page keeps its place and dissolves into the new one, which lies whole
        // beneath it; it takes no more clicks. It goes once the fade is over (a later turn:
        // it may be the sender).
        const QRect where = old->geometry();
        m_layout->removeWidget(old);
        old->setGeometry(where);
        old->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *dissolve = new PageDissolveEffect(old);
        dissolve->setOpacity(1);
        old->setGraphicsEffect(dissolve);
        m_leaving = old;
    }
    m_page = page;
    m_layout->addWidget(page, 0, Qt::AlignCenter);
    // Shown now, not on the layout's later turn: the old page must never dissolve into
    // an empty window.
    if (isVisible())
        page->show();
    // Over the new page, which joined the view on top of it.
    if (m_leaving)
        m_leaving->raise();
    m_fading = true;
    m_fadeStart = m_s.clock->now();
    m_fadeFrame->start(kOnboardingFadeFrame);
    emit stepChanged(step);
}

double OnboardingView::transitionProgress() const
{
    if (!m_fading)
        return 1;
    return onboardingEaseInOut(double((m_s.clock->now() - m_fadeStart).count()) / transitionMs);
}

void OnboardingView::stepTransition()
{
    const double t = transitionProgress();
    if (t >= 1) {
        endTransition();
        return;
    }
    setOnboardingPageOpacity(m_leaving, 1 - t);
    m_fadeFrame->start(kOnboardingFadeFrame);
}

void OnboardingView::endTransition()
{
    if (!m_fading)
        return;
    m_fading = false;
    m_fadeFrame->stop();
    if (QWidget *old = m_leaving) {
        m_leaving = nullptr;
        old->hide();
        old->deleteLater();
    }
}
