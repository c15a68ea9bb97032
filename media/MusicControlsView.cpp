/*
 * Shows the playing track's title, artist and lyric line above a progress slider and a row of
 * control buttons. Model signals and preference changes lead to small refresh methods that read
 * the current state afresh, so they can be run in any order and repeated. Button clicks go to the
 * model, and the buttons change only when it signals back. Two springs fade the lyric line, one
 * for the lyrics preference and one for playing or paused, and a ticker moves it on while the
 * track runs in a visible view. layOut places everything by hand; only the button row uses a Qt
 * layout.
 */
#include "media/MusicControlsView.h"

#include "core/MarqueeText.h"
#include "core/PreferenceKeys.h"
#include "core/Spring.h"
#include "media/MusicManager.h"
#include "media/MusicSliderView.h"
#include "media/PlayerViewMetrics.h"
#include "media/VolumeControlView.h"

#include <QFontDatabase>
#include <QHBoxLayout>

#include <algorithm>
#include <cmath>

using namespace std::chrono_literals;

namespace {

// Left inset of the text lines and the slider, taken off their width so that they still end at the
// right edge. The button row ignores it and spans the whole view.
constexpr int infoLeading = 5;
constexpr int rowSpacing = 6;
// How often the lyric line is looked up again while the track plays: four times a second.
constexpr auto lyricInterval = 250ms;
// The lyric line comes and goes with lyrics turned on or off, on the default spring.
constexpr Spring::Parameters lyricSpring{0.5, 1.0};

QFont styleFont(TextStyle style, QFont::Weight weight)
{
    return islandFont(style, weight);
}

const QColor primary = Qt::white;
// The buttons while there is no track.
const QColor unavailable = QColor(255, 255, 255, 90);

} // namespace

// A click only asks the model to toggle; the heart changes once the model signals the new state.
FavoriteControlButton::FavoriteControlButton(MusicManager &music, pelmora::Clock &clock, QWidget *parent)
    : HoverButton(QStringLiteral("heart"), primary, ImageScale::medium, clock, parent), m_music(music)
{
    connect(this, &QAbstractButton::clicked, &m_music, &MusicManager::toggleFavoriteTrack);
    connect(&m_music, &MusicManager::isFavoriteTrackChanged, this, &FavoriteControlButton::refresh);
    connect(&m_music, &MusicManager::canFavoriteTrackChanged, this, &FavoriteControlButton::refresh);
    refresh();
}

void FavoriteControlButton::refresh()
{
    const bool favorite = m_music.isFavoriteTrack();
    setIcon(favorite ? QStringLiteral("heart.fill") : QStringLiteral("heart"));
    QColor color = favorite ? MusicControlsView::red() : primary;
    // A source that cannot mark favourites shows the heart faded, the whole button at 0.35.
    if (!m_music.canFavoriteTrack())
        color.setAlphaF(0.35f);
    setIconColor(color);
    // The button is disabled as well as faded, so a source without favourites never receives the
    // click.
    setEnabled(m_music.canFavoriteTrack());
}

// Subscriptions come first and the starting state is applied by hand at the end, through the same
// refresh methods that later changes use.
MusicControlsView::MusicControlsView(MusicManager &music, pelmora::PreferenceStore &prefs, pelmora::Clock &clock,
                                     std::function<bool()> cameraMirrorShown, QWidget *parent)
    : QWidget(parent), m_music(music), m_prefs(prefs), m_clock(clock),
      m_cameraMirrorShown(std::move(cameraMirrorShown)), m_title(new MarqueeText(clock, this)),
      m_artist(new MarqueeText(clock, this)), m_lyric(new MarqueeText(clock, this)),
      m_slider(new MusicSliderView(music, prefs, clock, this)), m_row(new QWidget(this)),
      m_lyricTicker(clock.createTimer(this)), m_lyricPresence(new Spring(clock, 1, this)),
      m_lyricPlaying(new Spring(clock, 1, this))
{
    // Both springs get their starting value before their signal is connected, so this set-up step
    // triggers neither a layout nor a recolouring.
    m_lyricPlaying->jumpTo({m_music.isPlaying() ? 1.0 : 0.0});
    connect(m_lyricPlaying, &Spring::valuesChanged, this, &MusicControlsView::applyLyricColor);
    m_lyricPresence->jumpTo({m_prefs.value(PreferenceKeys::enableLyrics) ? 1.0 : 0.0});
    connect(m_lyricPresence, &Spring::valuesChanged, this, [this] {
        layOut();
        applyLyricColor();
    });
    m_title->setTextFont(styleFont(TextStyle::headline, QFont::DemiBold));
    m_title->setTextStyle(TextStyle::headline);
    m_title->setTextColor(Qt::white);
    m_title->setMinDuration(3);
    m_artist->setTextFont(styleFont(TextStyle::headline, QFont::Medium));
    m_artist->setTextStyle(TextStyle::headline);
    m_artist->setMinDuration(3);
    m_lyric->setTextStyle(TextStyle::subheadline);
    m_lyric->setMinDuration(3);

    auto *rowLayout = new QHBoxLayout(m_row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(rowSpacing);

    connect(&m_music, &MusicManager::songTitleChanged, this, [this] { m_title->setText(m_music.songTitle()); });
    connect(&m_music, &MusicManager::artistNameChanged, this, [this] { m_artist->setText(m_music.artistName()); });
    connect(&m_music, &MusicManager::avgColorChanged, this, &MusicControlsView::refreshArtistColor);
    for (auto signal : {&MusicManager::isPlayingChanged, &MusicManager::isShuffledChanged,
                        &MusicManager::repeatModeChanged, &MusicManager::canSeekChanged})
        connect(&m_music, signal, this, &MusicControlsView::refreshButtons);
    // A change of elapsed time or its timestamp, as after a seek, moves the line at once without
    // waiting for the next tick.
    for (auto signal : {&MusicManager::isFetchingLyricsChanged, &MusicManager::syncedLyricsChanged,
                        &MusicManager::currentLyricsChanged, &MusicManager::elapsedTimeChanged,
                        &MusicManager::timestampDateChanged})
        connect(&m_music, signal, this, &MusicControlsView::refreshLyric);
    connect(&m_music, &MusicManager::isPlayingChanged, this, [this] {
        // Paused, the line fades away but keeps its place; playing again, it fades back.
        const QList<double> target{m_music.isPlaying() ? 1.0 : 0.0};
        // A hidden view has no fade to show, so the spring goes straight to its target.
        if (isVisible())
            m_lyricPlaying->animateTo(target, NowPlayingSource::playbackSpring);
        else
            m_lyricPlaying->jumpTo(target);
        refreshLyric();
        scheduleLyric();
    });
    // These changes can alter whether there is a player at all, so hasPlayer() is asked again
    // after each.
    for (auto signal : {&MusicManager::songTitleChanged, &MusicManager::songDurationChanged,
                        &MusicManager::isPlayingChanged})
        connect(&m_music, signal, this, &MusicControlsView::refreshAvailability);
    connect(&m_music, &NowPlayingSource::bundleIdentifierChanged, this, &MusicControlsView::refreshAvailability);
    // Each tick decides anew whether another is wanted.
    connect(m_lyricTicker.get(), &pelmora::Timer::timeout, this, [this] {
        refreshLyric();
        scheduleLyric();
    });

    m_prefs.observe(PreferenceKeys::playerColorTinting, this, [this](bool) { refreshArtistColor(); }, false);
    m_prefs.observe(PreferenceKeys::enableLyrics, this, [this](bool on) {
        const QList<double> target{on ? 1.0 : 0.0};
        if (isVisible())
            m_lyricPresence->animateTo(target, lyricSpring);
        else
            m_lyricPresence->jumpTo(target);
        // Laid out at once, because the preference itself already decides whether the line gets a
        // place, before the spring has moved.
        layOut();
        refreshLyric();
        scheduleLyric();
    }, false);
    m_prefs.observe(PreferenceKeys::musicControlSlots, this, [this](auto) { rebuildRow(); }, false);
    m_prefs.observe(PreferenceKeys::musicControlSlotLimit, this, [this](auto) { rebuildRow(); }, false);
    m_prefs.observe(PreferenceKeys::showMirror, this, [this](auto) { rebuildRow(); }, false);

    // Signals report only changes, so what the model already holds is copied in here. rebuildRow
    // comes before refreshAvailability, which then dims or lights the buttons it made.
    m_title->setText(m_music.songTitle());
    m_artist->setText(m_music.artistName());
    refreshArtistColor();
    rebuildRow();
    refreshLyric();
    refreshAvailability();
}

MusicControlsView::~MusicControlsView() = default;

void MusicControlsView::refreshAvailability()
{
    // With no player there is nothing to play, skip or seek: the buttons are dimmed and take
    // no clicks, and the slider with its times is not shown, as the placeholder says.
    const bool available = m_music.hasPlayer();
    // The row is set first because refreshButtons reads its enabled state to choose the colours.
    m_row->setEnabled(available);
    m_slider->setVisible(available);
    refreshButtons();
}

// One entry per slot in display order, fillers included; an entry is null if its widget has been
// destroyed elsewhere.
QList<QWidget *> MusicControlsView::slotWidgets() const
{
    QList<QWidget *> widgets;
    for (const QPointer<QWidget> &w : m_slotWidgets)
        widgets << w.data();
    return widgets;
}

bool MusicControlsView::lyricsTicking() const
{
    return m_lyricTicker->isActive();
}

// The mirror's state is read through a callback that cannot announce changes, so whoever owns it
// has to call this when it changes.
void MusicControlsView::mirrorStateChanged()
{
    rebuildRow();
}

// Brings the row in line with the wanted slots while keeping widgets whose control and position
// are both unchanged. Going from previous, playPause, next to shuffle, playPause, next replaces
// only the first; a control that moves one place gets a new widget.
void MusicControlsView::rebuildRow()
{
    // The callback may be empty, in which case the mirror counts as not shown.
    const bool mirror = m_prefs.value(PreferenceKeys::showMirror) && m_cameraMirrorShown && m_cameraMirrorShown();
    const QList<MusicControlButton> shown = displayedControlSlots(
        m_prefs.value(PreferenceKeys::musicControlSlots), m_prefs.value(PreferenceKeys::musicControlSlotLimit), mirror);
    // The second test lets the first call through even when the wanted list equals the still empty
    // m_slots.
    if (shown == m_slots && !m_slotWidgets.isEmpty())
        return;
    // A slot keeps its widget (and a volume slot its open slider) while it keeps its place.
    QList<QPointer<QWidget>> kept(shown.size());
    // Taking the pointer out of the old list is what spares the widget from the deletion below.
    // Fillers are not kept, as they hold no state.
    for (int i = 0; i < shown.size() && i < m_slots.size(); ++i)
        if (shown[i] == m_slots[i] && shown[i] != MusicControlButton::none)
            kept[i] = std::exchange(m_slotWidgets[i], nullptr);
    for (const QPointer<QWidget> &w : std::as_const(m_slotWidgets))
        delete w.data();
    m_slots = shown;
    m_slotWidgets = kept;

    auto *layout = static_cast<QHBoxLayout *>(m_row->layout());
    // This frees the layout's items, the old stretches among them, but not the widgets they point
    // to. Kept widgets are added again below, which puts old and new ones in slot order.
    while (layout->count() > 0)
        delete layout->takeAt(0);
    // Without an empty slot, a stretch at either end centres the buttons. With one, the filler
    // takes the spare width, and stretches would compete with it.
    const bool hasFiller = shown.contains(MusicControlButton::none);
    if (!hasFiller)
        layout->addStretch();
    for (int i = 0; i < shown.size(); ++i) {
        if (!m_slotWidgets[i]) {
            QWidget *w = nullptr;
            // Builds a plain button wired to one model command. Icons that depend on state start
            // at a default and are corrected by refreshButtons at the end.
            const auto hover = [&](const QString &icon, ImageScale scale, void (MusicManager::*command)()) {
                auto *button = new HoverButton(icon, primary, scale, m_clock, m_row);
                connect(button, &QAbstractButton::clicked, &m_music, command);
                return button;
            };
            switch (shown[i]) {
            case MusicControlButton::shuffle:
                w = hover(QStringLiteral("shuffle"), ImageScale::medium, &MusicManager::toggleShuffle);
                break;
            case MusicControlButton::previous:
                w = hover(QStringLiteral("backward.fill"), ImageScale::medium, &MusicManager::previousTrack);
                break;
            case MusicControlButton::playPause:
                w = hover(QStringLiteral("play.fill"), ImageScale::large, &MusicManager::togglePlay);
                break;
            case MusicControlButton::next:
                w = hover(QStringLiteral("forward.fill"), ImageScale::medium, &MusicManager::nextTrack);
                break;
            case MusicControlButton::repeatMode:
                w = hover(QStringLiteral("repeat"), ImageScale::medium, &MusicManager::toggleRepeat);
                break;
            case MusicControlButton::volume:
                w = new VolumeControlView(m_music, m_clock, m_row);
                break;
            case MusicControlButton::favorite:
                w = new FavoriteControlButton(m_music, m_clock, m_row);
                break;
            case MusicControlButton::goBackward: {
                auto *button = new HoverButton(QStringLiteral("gobackward.15"), primary, ImageScale::medium, m_clock, m_row);
                connect(button, &QAbstractButton::clicked, &m_music, [this] { m_music.seekBy(-15); });
                w = button;
                break;
            }
            case MusicControlButton::goForward: {
                auto *button = new HoverButton(QStringLiteral("goforward.15"), primary, ImageScale::medium, m_clock, m_row);
                connect(button, &QAbstractButton::clicked, &m_music, [this] { m_music.seekBy(15); });
                w = button;
                break;
            }
            case MusicControlButton::none:
                // An empty slot has no width of its own: the empty shown share what is left.
                w = new QWidget(m_row);
                w->setFixedHeight(1);
                w->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
                break;
            }
            // Kept widgets already carry the right value, since their slot did not change.
            w->setProperty("controlSlot", int(shown[i]));
            m_slotWidgets[i] = w;
        }
        layout->addWidget(m_slotWidgets[i], 0, Qt::AlignVCenter);
        m_slotWidgets[i]->show();
    }
    if (!hasFiller)
        layout->addStretch();
    // New buttons start in the plain colour and enabled, so the current state has to be applied to
    // them.
    refreshButtons();
}

// Sets icon, colour and enabled state of the plain buttons from the model. It relies on m_slots
// and m_slotWidgets having the same length and order, which rebuildRow ensures.
void MusicControlsView::refreshButtons()
{
    for (int i = 0; i < m_slots.size(); ++i) {
        // The cast gives null for a destroyed widget and for a filler. The heart passes it, being
        // a HoverButton too, but looks after its own icon and colour.
        auto *button = qobject_cast<HoverButton *>(m_slotWidgets[i].data());
        if (!button || qobject_cast<FavoriteControlButton *>(button))
            continue;
        // Done before the dimming below can skip the rest, so the play icon is right even on a
        // dimmed row.
        if (m_slots[i] == MusicControlButton::playPause)
            button->setIcon(m_music.isPlaying() ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"));
        // The seek buttons of a player that cannot seek, or of a track without a length, are
        // dimmed and take no clicks.
        const bool seeks = m_slots[i] == MusicControlButton::goBackward || m_slots[i] == MusicControlButton::goForward;
        // This cannot wake a button in a disabled row: in Qt a child of a disabled parent stays
        // disabled.
        if (seeks)
            button->setEnabled(m_music.canSeek());
        if (!m_row->isEnabled() || (seeks && !m_music.canSeek())) {
            button->setIconColor(unavailable);
            continue;
        }
        // Clears a dimmed colour left from before; the cases below then mark what is switched on.
        button->setIconColor(primary);
        switch (m_slots[i]) {
        case MusicControlButton::shuffle:
            button->setIconColor(m_music.isShuffled() ? red() : primary);
            break;
        case MusicControlButton::repeatMode:
            // Off shows the plain icon in white, one shows the numbered icon in red, and any other
            // mode shows the plain icon in red.
            button->setIcon(m_music.repeatMode() == RepeatMode::one ? QStringLiteral("repeat.1") : QStringLiteral("repeat"));
            button->setIconColor(m_music.repeatMode() == RepeatMode::off ? primary : red());
            break;
        default:
            break;
        }
    }
}

void MusicControlsView::refreshArtistColor()
{
    m_artist->setTextColor(tintedSecondaryColor(m_prefs.value(PreferenceKeys::playerColorTinting), m_music.avgColor()));
}

// Works out the lyric line for this moment: position, text, font, then colour. It runs on every
// tick and on every related model change, so it must stay cheap to repeat.
void MusicControlsView::refreshLyric()
{
    // With lyrics turned off the text is left alone, so a line that is fading out keeps its last
    // words.
    if (!m_prefs.value(PreferenceKeys::enableLyrics))
        return;
    // The model's elapsed time is handed over with its timestamp and the clock's current time, so
    // repeated calls can move on between two updates of the model.
    const double position = lyricPosition(m_music.isPlaying(), m_music.elapsedTime(), m_music.timestampDate(),
                                          m_music.playbackRate(), m_music.songDuration(), m_clock.currentDateTime());
    const bool hasSynced = !m_music.syncedLyrics().isEmpty();
    // The timed line is looked up only when there are synced lyrics; otherwise it is passed as
    // empty.
    const QString text = lyricLineText({
        .isFetching = m_music.isFetchingLyrics(),
        .hasSyncedLyrics = hasSynced,
        .syncedLine = hasSynced ? m_music.lyricLine(position) : QString(),
        .plainLyrics = m_music.currentLyrics(),
        .loading = tr("加载歌词中…"),
        .notFound = tr("未找到歌词"),
    });
    // Starts from the normal font each time, so the special family does not linger once the text
    // no longer needs it.
    QFont font = styleFont(TextStyle::subheadline, QFont::Normal);
    if (needsArabicScriptFont(text)) {
        // The family the lyrics were drawn in elsewhere is not packaged here: the best
        // installed face for the script stands in at the same size.
        static const QString family = arabicScriptFontFamily(QFontDatabase::families(QFontDatabase::Arabic));
        if (!family.isEmpty())
            font.setFamily(family);
    }
    QColor color(Qt::gray);
    if (m_music.isFetchingLyrics())
        color.setAlphaF(0.7f);
    // The text is usually the same font from tick to tick, so the line is given one only when it
    // differs.
    if (m_lyric->textFont() != font)
        m_lyric->setTextFont(font);
    // Kept without the fades. applyLyricColor multiplies from this value each time, so repeated
    // fade steps do not add up.
    m_lyricColor = color;
    applyLyricColor();
    m_lyric->setText(text);
}

double MusicControlsView::lyricPresence() const
{
    return m_lyricPresence->value(0);
}

double MusicControlsView::lyricPlayingOpacity() const
{
    return m_lyricPlaying->value(0);
}

bool MusicControlsView::isLyricMoving() const
{
    return m_lyricPresence->isMoving();
}

// Both fades scale the base alpha. While fetching (0.7), with the line half arrived (0.5) and the
// track playing (1), the result is 0.35. The clamps keep the alpha valid should a spring pass its
// target.
void MusicControlsView::applyLyricColor()
{
    QColor color = m_lyricColor;
    color.setAlphaF(color.alphaF() * float(std::clamp(lyricPresence(), 0.0, 1.0))
                    * float(std::clamp(lyricPlayingOpacity(), 0.0, 1.0)));
    m_lyric->setTextColor(color);
}

// To be called after anything that alters one of the three conditions: the preference, playing, or
// visibility.
void MusicControlsView::scheduleLyric()
{
    // The line only moves while the track runs; otherwise the model's changes redraw it.
    if (m_prefs.value(PreferenceKeys::enableLyrics) && m_music.isPlaying() && isVisible())
        m_lyricTicker->start(lyricInterval);
    else
        m_lyricTicker->stop();
}

void MusicControlsView::showEvent(QShowEvent *)
{
    // The lines have just measured their fonts, which may want taller rows than their styles.
    layOut();
    refreshLyric();
    // The ticker was stopped on hiding and is not restarted by anything else if the track kept
    // playing.
    scheduleLyric();
}

void MusicControlsView::hideEvent(QHideEvent *)
{
    m_lyricTicker->stop();
    // Ends a fade cut short by hiding, so the line has its settled opacity when the view is shown
    // again.
    m_lyricPlaying->jumpTo({m_music.isPlaying() ? 1.0 : 0.0});
}

void MusicControlsView::resizeEvent(QResizeEvent *)
{
    layOut();
}

// Stacks the visible lines from the top, then the slider, and pins the row to the bottom. It runs
// for each step of the presence spring, so the slider glides as the lyric line comes and goes.
void MusicControlsView::layOut()
{
    // A leaving line stays until it has faded out; while it moves it takes its presence's
    // share of its height and hangs that much less below the line above.
    const double presence = std::clamp(lyricPresence(), 0.0, 1.0);
    const bool lyricWanted = m_prefs.value(PreferenceKeys::enableLyrics) || presence > 0;
    const int width = this->width() - infoLeading;
    // The width is set before the size hints are read for the column below.
    for (MarqueeText *line : {m_title, m_artist, m_lyric})
        line->setFrameWidth(width);
    // On a short island the text gives way before the slider and the buttons do.
    const PlayerColumnLayout fit = playerColumnLayout({height(), m_title->sizeHint().height(),
                                                       m_artist->sizeHint().height(), m_lyric->sizeHint().height(),
                                                       lyricWanted});
    m_title->setVisible(fit.title);
    m_artist->setVisible(fit.artist);
    m_lyric->setVisible(fit.lyric);
    int y = fit.top;
    bool anyLine = false;
    for (MarqueeText *line : {m_title, m_artist, m_lyric}) {
        // isVisibleTo asks whether the line would show if this view did, so the layout also comes
        // out right while the view is hidden; isVisible() would then skip every line.
        if (!line->isVisibleTo(this))
            continue;
        anyLine = true;
        const int h = line->sizeHint().height();
        if (line == m_lyric) {
            const int share = int(std::lround(h * presence));
            line->setGeometry(infoLeading, y - (h - share), width, h);
            y += share;
            continue;
        }
        line->setGeometry(infoLeading, y, width, h);
        y += h;
    }
    // The gap separates text from slider, so it is left out when no line is shown.
    if (anyLine)
        y += fit.textSpacing();
    m_slider->setCompact(fit.compactTimes);
    // Only place and width are set here; the slider keeps the height it has after setCompact.
    m_slider->setGeometry(infoLeading, y, width, m_slider->height());
    // The row keeps to the bottom; what the column does not fill lies above it.
    m_row->setGeometry(0, height() - PlayerColumn::controlRowHeight, this->width(), PlayerColumn::controlRowHeight);
}
