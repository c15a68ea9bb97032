#include "island/ClosedLiveActivityView.h"

#include "core/PreferenceKeys.h"
#include "core/Symbols.h"
#include "island/AudioSpectrumView.h"
#include "island/IslandCoordinator.h"
#include "island/IslandViewModel.h"
#include "core/MarqueeText.h"
#include "island/MinimalFaceFeatures.h"
#include "island/VisualizerAnimationContainer.h"
#include "media/NowPlayingSource.h"
#include "platform/PreferenceStore.h"
#include "core/Spring.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

// The space between the parts of a row.
constexpr double kSpacing = 8;
constexpr double kFaceWidth = 30;
constexpr double kBatteryGlyphWidth = 76;
constexpr QSize kSpectrumSize(16, 12);
constexpr int kPeekSymbol = 13;
constexpr double kIndicatorBottom = 10;
// The inline HUD fades in and out with the sneak peek that brings it, on the same spring.
constexpr Spring::Parameters kHudPresenceSpring{0.5, 1.0};
// The player going idle is an ordinary state change: its activity leaves on the default
// animation, while the island narrows around it.
constexpr Spring::Parameters kMusicExitSpring{0.55, 1.0};

QFont styleFont(TextStyle style)
{
    return islandFont(style);
}

QFont bodyFont()
{
    return styleFont(TextStyle::body);
}

// A fill with a little light at its top, in the track's colour.
QBrush trackGradient(const QColor &color, double height)
{
    QLinearGradient gradient(0, 0, 0, height);
    gradient.setColorAt(0, color.lighter(125));
    gradient.setColorAt(1, color);
    return gradient;
}

} // namespace

ClosedLiveActivityView::ClosedLiveActivityView(IslandViewModel *vm, Services services, QWidget *parent)
    : QWidget(parent)
    , m_vm(vm)
    , m_s(std::move(services))
    , m_spectrum(new AudioSpectrumView(*m_s.clock, this))
    , m_face(new MinimalFaceFeatures(*m_s.clock, this))
    , m_title(new MarqueeText(*m_s.clock, this))
    , m_peekText(new MarqueeText(*m_s.clock, this))
    , m_musicExit(new Spring(*m_s.clock, 1, this))
{
    m_musicExit->jumpTo({0});
    connect(m_musicExit, &Spring::valuesChanged, this, [this] {
        if (!m_musicExit->isMoving() && m_musicExit->value(0) <= 0)
            m_leavingMusic = QPixmap();
        update();
    });
    m_inlineHud.animate(*m_s.clock, kHudPresenceSpring);
    setAttribute(Qt::WA_TranslucentBackground);
    for (MarqueeText *text : {m_title, m_peekText}) {
        text->setTextFont(bodyFont());
        text->setTextStyle(TextStyle::body);
        text->setBackgroundColor(Qt::transparent);
    }
    m_title->setMinDuration(0.4);
    m_title->setFrameWidth(100);
    m_peekText->setMinDuration(1.0);
    // The animated visualizer is made when it first shows: its player's library and its
    // animation are not loaded by a start that plays nothing.
    for (QWidget *w : std::initializer_list<QWidget *>{m_spectrum, m_face, m_title, m_peekText}) {
        if (w)
            w->hide();
    }

    connect(m_vm, &IslandViewModel::changed, this, &ClosedLiveActivityView::rebuild);
    connect(m_vm, &IslandViewModel::fullScreenChanged, this, &ClosedLiveActivityView::rebuild);
    connect(m_s.coordinator, &IslandCoordinator::sneakPeekChanged, this, &ClosedLiveActivityView::rebuild);
    connect(m_s.coordinator, &IslandCoordinator::expandingViewChanged, this, &ClosedLiveActivityView::rebuild);
    connect(m_s.preferences, &pelmora::PreferenceStore::valueChanged, this, &ClosedLiveActivityView::rebuild);
    if (m_s.nowPlaying) {
        connect(m_s.nowPlaying, &NowPlayingSource::playbackChanged, this, &ClosedLiveActivityView::rebuild);
        connect(m_s.nowPlaying, &NowPlayingSource::trackChanged, this, &ClosedLiveActivityView::rebuild);
    }
    rebuild();
}

ClosedLiveActivityView::~ClosedLiveActivityView() = default;

void ClosedLiveActivityView::setBatteryGlyph(QWidget *glyph)
{
    m_battery.fill(glyph, this);
    rebuild();
}

void ClosedLiveActivityView::setInlineHud(QWidget *hud)
{
    m_inlineHud.fill(hud, this);
    rebuild();
}

void ClosedLiveActivityView::setSystemEventIndicator(QWidget *indicator)
{
    m_indicator.fill(indicator, this);
    rebuild();
}

ClosedRowInputs ClosedLiveActivityView::inputs() const
{
    const auto &prefs = *m_s.preferences;
    ClosedRowInputs in;
    in.closedWidth = m_vm->closedNotchSize().width();
    in.closedHeight = m_vm->effectiveClosedNotchHeight();
    in.closed = m_holdsClosedContent || m_vm->notchState() == NotchState::closed;
    in.hideOnClosed = m_vm->hideOnClosed();
    in.sneakPeek = m_s.coordinator->sneakPeek();
    in.expandingView = m_s.coordinator->expandingView();
    in.musicLiveActivityEnabled = m_s.coordinator->musicLiveActivityEnabled();
    if (m_s.nowPlaying) {
        in.isPlaying = m_s.nowPlaying->isPlaying();
        in.isPlayerIdle = m_s.nowPlaying->isPlayerIdle();
        in.averageColor = m_s.nowPlaying->avgColor();
    }
    in.gestureProgress = m_s.gestureProgress ? m_s.gestureProgress() : 0;
    in.showPowerStatusNotifications = prefs.value(PreferenceKeys::showPowerStatusNotifications);
    in.inlineHUD = prefs.value(PreferenceKeys::inlineHUD);
    in.sneakPeekStyle = prefs.value(PreferenceKeys::sneakPeekStyles);
    in.coloredSpectrogram = prefs.value(PreferenceKeys::coloredSpectrogram);
    in.playerColorTinting = prefs.value(PreferenceKeys::playerColorTinting);
    in.showNotHumanFace = prefs.value(PreferenceKeys::showNotHumanFace);
    in.useMusicVisualizer = prefs.value(PreferenceKeys::useMusicVisualizer);
    return in;
}

void ClosedLiveActivityView::rebuild()
{
    using Main = ClosedRowLayout::Main;
    const ClosedRowInputs in = inputs();
    const ClosedRowLayout next = closedRowLayout(in);
    const bool playerWentIdle = m_layout.main == Main::music && next.main != Main::music && !in.isPlaying
                                && in.isPlayerIdle && in.closed && !m_holdsClosedContent;
    if (playerWentIdle && isVisible() && !size().isEmpty()) {
        // Taken before anything changes: the artwork and the meter as they stand now.
        m_leavingMusic = grab();
        m_musicExit->jumpTo({1});
        m_musicExit->animateTo({0}, kMusicExitSpring);
    } else if (next.main == Main::music || !in.closed) {
        // Back before it had gone, or the island opens over it: it is simply there again.
        m_musicExit->jumpTo({0});
    }
    m_layout = next;
    const bool music = m_layout.main == Main::music;
    const QString title = m_s.nowPlaying ? m_s.nowPlaying->songTitle() : QString();
    const QString artist = m_s.nowPlaying ? m_s.nowPlaying->artistName() : QString();

    // The level meter moves only while it is shown and the track plays.
    m_spectrum->setPlaying(music && in.isPlaying);
    m_spectrum->setCovered(m_vm->coveredByFullScreen());
    m_spectrum->setFill(trackGradient(m_layout.trackColor, kSpectrumSize.height()));
    m_title->setText(title);
    m_title->setTextColor(m_layout.trackColor);
    m_peekText->setText(title + QStringLiteral(" - ") + artist);
    m_peekText->setTextColor(m_layout.trackPeekColor);
    updateGeometry();
    place();
    update();
}

double ClosedLiveActivityView::mainRowWidth() const
{
    using Main = ClosedRowLayout::Main;
    const double w = m_vm->closedNotchSize().width();
    switch (m_layout.main) {
    case Main::music:
        return m_layout.wing + kSpacing + m_layout.middleWidth + kSpacing + m_layout.visualizerWidth;
    case Main::face:
        return m_layout.wing + kSpacing + m_layout.middleWidth + kSpacing + kFaceWidth;
    case Main::battery: {
        const QString status = m_s.batteryStatusText ? m_s.batteryStatusText() : QString();
        return QFontMetricsF(styleFont(TextStyle::subheadline)).horizontalAdvance(status) + m_layout.middleWidth
               + kBatteryGlyphWidth;
    }
    case Main::inlineHUD:
        return m_inlineHud ? m_inlineHud->sizeHint().width() : w;
    case Main::header:
        return w;
    case Main::clear:
        return std::max(0.0, m_layout.middleWidth);
    }
    return w;
}

double ClosedLiveActivityView::indicatorHeight() const
{
    using Indicator = ClosedRowLayout::Indicator;
    switch (m_layout.indicator) {
    case Indicator::systemEvent:
        return (m_indicator ? m_indicator->sizeHint().height() : 0) + kIndicatorBottom;
    case Indicator::trackPeek:
        return m_peekText->sizeHint().height() + kIndicatorBottom;
    case Indicator::none:
        return 0;
    }
    return 0;
}

QSize ClosedLiveActivityView::sizeHint() const
{
    return QSize(qCeil(mainRowWidth()), qCeil(m_layout.height + indicatorHeight()));
}

QRectF ClosedLiveActivityView::artworkRect() const
{
    if (m_layout.main != ClosedRowLayout::Main::music)
        return {};
    const double x0 = (width() - mainRowWidth()) / 2;
    return QRectF(x0, (m_layout.height - m_layout.wing) / 2, m_layout.wing, m_layout.wing);
}

double ClosedLiveActivityView::leavingMusicOpacity() const
{
    return m_leavingMusic.isNull() ? 0.0 : std::clamp(m_musicExit->value(0), 0.0, 1.0);
}

void ClosedLiveActivityView::setArtworkHidden(bool hidden)
{
    if (hidden == m_artworkHidden)
        return;
    m_artworkHidden = hidden;
    update();
}

void ClosedLiveActivityView::setHoldsClosedContent(bool hold)
{
    if (hold == m_holdsClosedContent)
        return;
    m_holdsClosedContent = hold;
    rebuild();
}

void ClosedLiveActivityView::setSpectrumShift(double dx)
{
    if (dx == m_spectrumShift)
        return;
    m_spectrumShift = dx;
    place();
}

QRectF ClosedLiveActivityView::spectrumRect() const
{
    return m_spectrumRect;
}

void ClosedLiveActivityView::place()
{
    using Main = ClosedRowLayout::Main;
    using Indicator = ClosedRowLayout::Indicator;
    const double h = m_layout.height;
    const double s = m_layout.wing;
    const double x0 = (width() - mainRowWidth()) / 2;
    const bool music = m_layout.main == Main::music;
    const bool meter = music && (m_layout.visualizerWidth > 0);
    const bool useSpectrum = m_s.preferences->value(PreferenceKeys::useMusicVisualizer) || !m_s.visualizers;

    const double visualizerX = x0 + s + kSpacing + m_layout.middleWidth + kSpacing + m_spectrumShift;
    const QRectF visualizer(visualizerX, (h - s) / 2, m_layout.visualizerWidth, s);
    m_spectrumRect = {};
    m_spectrum->setVisible(meter && useSpectrum);
    if (meter && useSpectrum) {
        m_spectrumRect = QRectF(visualizer.center().x() - kSpectrumSize.width() / 2.0,
                                visualizer.center().y() - kSpectrumSize.height() / 2.0, kSpectrumSize.width(),
                                kSpectrumSize.height());
        m_spectrum->setGeometry(m_spectrumRect.toRect());
    }
    if (meter && !useSpectrum && !m_visualizer)
        m_visualizer = new VisualizerAnimationContainer(m_s.preferences, m_s.visualizers, *m_s.clock, this);
    if (m_visualizer) {
        m_visualizer->setVisible(meter && !useSpectrum);
        if (meter && !useSpectrum) {
            m_spectrumRect = visualizer;
            m_visualizer->setGeometry(visualizer.toRect());
        }
    }

    const QRectF middle(x0 + s + kSpacing, 0, m_layout.middleWidth, h);
    const bool texts = music && m_layout.trackTextsShown && m_layout.trackTextOpacity > 0;
    m_title->setVisible(texts);
    if (texts) {
        const QSize hint = m_title->sizeHint();
        m_title->setGeometry(QRectF(middle.left(), (h - hint.height()) / 2, 100, hint.height()).toRect());
    }

    const bool face = m_layout.main == Main::face;
    m_face->setVisible(face);
    if (face)
        m_face->setGeometry(QRectF(x0 + s + kSpacing + m_layout.middleWidth + kSpacing, (h - 20) / 2, kFaceWidth, 20)
                                .toRect());

    m_battery.place(m_layout.main == Main::battery, [&] {
        const QSize hint = m_battery->sizeHint();
        const double w = std::min<double>(hint.width(), kBatteryGlyphWidth);
        return QRectF(x0 + mainRowWidth() - w, (h - hint.height()) / 2, w, hint.height()).toRect();
    });
    // Centred at its own width, so that on its way out it stays where it was while the row
    // beneath it changes.
    m_inlineHud.place(m_layout.main == Main::inlineHUD, [&] {
        const double w = m_inlineHud->sizeHint().width();
        return QRectF((width() - w) / 2, 0, w, h).toRect();
    });

    m_indicator.place(m_layout.indicator == Indicator::systemEvent,
                      [&] { return QRectF(4, h, width() - 12, m_indicator->sizeHint().height()).toRect(); });
    const bool peek = m_layout.indicator == Indicator::trackPeek;
    m_peekText->setVisible(peek);
    if (peek) {
        const double textX = kPeekSymbol + kSpacing;
        m_peekText->setFrameWidth(std::max(0.0, width() - textX));
        m_peekText->setGeometry(QRectF(textX, h, std::max(0.0, width() - textX), m_peekText->sizeHint().height()).toRect());
    }
}

void ClosedLiveActivityView::paintEvent(QPaintEvent *)
{
    using Main = ClosedRowLayout::Main;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (const double leaving = leavingMusicOpacity(); leaving > 0) {
        // Centred as the row centres its parts, so that it stays where it stood while the
        // island narrows and cuts it.
        const QSizeF size = m_leavingMusic.deviceIndependentSize();
        p.setOpacity(leaving);
        p.drawPixmap(QPointF((width() - size.width()) / 2, 0), m_leavingMusic);
        p.setOpacity(1);
    }
    const double h = m_layout.height;
    const double x0 = (width() - mainRowWidth()) / 2;
    if (m_layout.main == Main::music) {
        const QRectF art = artworkRect();
        const QImage image = m_s.nowPlaying ? m_s.nowPlaying->albumArt() : QImage();
        if (!image.isNull() && !art.isEmpty() && !m_artworkHidden) {
            QPainterPath clip;
            clip.addRoundedRect(art, 4, 4);
            p.save();
            p.setClipPath(clip);
            p.drawImage(art, image);
            p.restore();
        }
        if (m_layout.trackTextsShown && m_layout.trackTextOpacity > 0) {
            // The artist, one line, cut at its end, at the middle's trailing side.
            const QString artist = m_s.nowPlaying ? m_s.nowPlaying->artistName() : QString();
            const double room = std::max(0.0, m_layout.middleWidth - 100 - m_vm->closedNotchSize().width());
            const QFont font = bodyFont();
            const QString shown = QFontMetricsF(font).elidedText(artist, Qt::ElideRight, room);
            p.setFont(font);
            p.setPen(m_layout.trackColor);
            const QRectF middle(x0 + m_layout.wing + kSpacing, 0, m_layout.middleWidth, h);
            p.setOpacity(m_layout.trackTextOpacity);
            p.drawText(middle, Qt::AlignRight | Qt::AlignVCenter, shown);
            p.setOpacity(1);
        }
    } else if (m_layout.main == Main::battery) {
        const QString status = m_s.batteryStatusText ? m_s.batteryStatusText() : QString();
        p.setFont(styleFont(TextStyle::subheadline));
        p.setPen(Qt::white);
        p.drawText(QRectF(x0, 0, width(), h), Qt::AlignLeft | Qt::AlignVCenter, status);
    }
    if (m_layout.indicator == ClosedRowLayout::Indicator::trackPeek) {
        const QImage note = symbolImage(QStringLiteral("music.note"), kPeekSymbol, Qt::gray, devicePixelRatioF());
        p.drawImage(QPointF(0, h + (m_peekText->height() - kPeekSymbol) / 2.0), note);
    }
}

void ClosedLiveActivityView::resizeEvent(QResizeEvent *)
{
    place();
}
