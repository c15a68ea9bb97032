#pragma once

#include "core/PreferenceEnums.h"
#include "core/SettingsEnums.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// The numbers and texts of the open island's player views, worked out without a display.

// "m:ss" below an hour, "h:mm:ss" from an hour on; the fraction is cut off. A negative
// time, NaN or infinity shows as "--:--" rather than a number that never was.
QString playbackTimeText(double seconds);

// The buttons the control row shows: the limit is held to 3...5, the configuration is filled
// with empty slots up to it and cut to it, and while the camera mirror sits beside the player
// a five-slot row keeps only its middle three.
QList<MusicControlButton> displayedControlSlots(const QList<MusicControlButton> &config, int limit,
                                                bool mirrorShowing);

// The speaker symbol of the volume button for the source's support and the level.
QString volumeSymbolName(bool volumeControlSupported, double level);

// Whether a level moved during a drag goes out now: one send per `throttle`, the first at once.
bool volumeSendDue(std::optional<std::chrono::milliseconds> lastSend, std::chrono::milliseconds now,
                   std::chrono::milliseconds throttle);

// The position the lyric line is chosen for: extrapolated and held within the track while
// playing, the reading as it is while paused.
double lyricPosition(bool isPlaying, double elapsedTime, const QDateTime &timestamp, double rate,
                     double duration, const QDateTime &at);

// The lyric line's text. `loading` and `notFound` are the translated texts for those cases;
// `syncedLine` is the timed line for the position, used when there are timed lines.
struct LyricLineInputs {
    bool isFetching = false;
    bool hasSyncedLyrics = false;
    QString syncedLine;
    QString plainLyrics;
    QString loading;
    QString notFound;
};
QString lyricLineText(const LyricLineInputs &in);

// Whether the line holds a letter of the Arabic block, which wants a font made for that script.
bool needsArabicScriptFont(const QString &text);
// The best of the installed families for Arabic-script lyrics: Naskh, then Kufi, then any
// other Noto Arabic face, then any family that writes the script; empty when there is none.
QString arabicScriptFontFamily(const QStringList &familiesWritingArabic);

// How the player's column fills its height. The control row and the time line always stay
// whole; on a short island the rest gives way in this order: the gaps above the title and
// above the row, the lyric line, the times beside the bar instead of under it, the artist,
// the title. A line that does not fit is left out, never cut.
struct PlayerColumnInputs {
    int height = 0;
    int titleHeight = 0;
    int artistHeight = 0;
    int lyricHeight = 0;
    bool lyricLine = false; // lyrics are on (or the line is still leaving)
};
struct PlayerColumnLayout {
    bool title = true;
    bool artist = true;
    bool lyric = false;
    bool compactTimes = false; // the times beside the bar, in one short row
    int top = 10;              // the room above the first line
    int textSpacing() const;   // between the last line and the time row
};
namespace PlayerColumn {
constexpr int topRoom = 10;
constexpr int textSpacing = 4;
constexpr int blockSpacing = 8;
constexpr int timeRowHeight = 36;
constexpr int compactTimeRowHeight = 16;
constexpr int compactTextSpacing = 2; // above the short time row
constexpr int controlRowHeight = 40; // the large play button
} // namespace PlayerColumn
PlayerColumnLayout playerColumnLayout(const PlayerColumnInputs &in);

// The thin slider's geometry.
double sliderFraction(double value, double lower, double upper);
double sliderValueAt(double x, double width, double lower, double upper);
constexpr double sliderBarHeight(bool dragging) { return dragging ? 9 : 5; }
constexpr double sliderHitHeight = 10;

// The slider's fill colour for the preference; `accent` is the effective accent colour.
QColor sliderFillColor(SliderColorEnum choice, const QColor &avgColor, const QColor &accent);
// The artist line's and the time labels' colour: tinted by the artwork or plain gray.
QColor tintedSecondaryColor(bool tinting, const QColor &avgColor);

// How long the slider holds where a drag left it for the player to confirm the seek.
inline constexpr qint64 seekConfirmationMs = 1500;
// Whether the position slider follows the model again at `now`: not during a drag, and only
// once the model publishes a reading no older than a second before the drag ended, or once the
// player has let seekConfirmationMs pass without one (it ignored the seek).
bool sliderFollowsModel(bool dragging, const QDateTime &timestamp, const std::optional<QDateTime> &lastDragged,
                        const QDateTime &now);

// How often the position slider is redrawn: every 0.1 s while the track runs; never by a
// timer otherwise (a paused track or one at rate 0 stands still, so only the model's
// changes redraw it).
std::optional<std::chrono::milliseconds> sliderTickInterval(bool isPlaying, double playbackRate);

// The artwork's look for the play state and preferences.
struct AlbumArtLook {
    double cornerRadius = 13;
    double scale = 1;        // the artwork button, about its centre
    double veilOpacity = 0;  // the black veil over it
    bool glow = true;        // the glow layer exists
    double glowOpacity = 0.5;
    bool badge = false;      // the source application's icon
};
AlbumArtLook albumArtLook(bool isPlaying, bool cornerRadiusScaling, bool lightingEffect, bool islandOpen,
                          bool usingAppIconForArtwork);
