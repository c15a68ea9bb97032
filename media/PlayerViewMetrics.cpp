/*
 * Works out what the player views show from arguments alone: texts, colours, layout and slider
 * positions. Nothing is remembered between calls, so the caller keeps the times of the last send
 * and the last drag and passes in the current time. sliderFraction and sliderValueAt are inverse
 * mappings over one range, and playerColumnLayout picks the fullest arrangement that fits the
 * height.
 */
#include "media/PlayerViewMetrics.h"

#include "core/ColorHelpers.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <iterator>

QString playbackTimeText(double seconds)
{
    // The upper bound protects the cast below: qint64 ends near 9.22e18, and converting a larger
    // double is undefined.
    if (!std::isfinite(seconds) || seconds < 0 || seconds >= 9.2e18)
        return QStringLiteral("--:--");
    const qint64 s = qint64(seconds);
    const qint64 minutes = (s % 3600) / 60;
    const qint64 secs = s % 60;
    // 65.9 s gives "1:05"; 3725 s takes the long form and gives "1:02:05".
    if (s < 3600)
        return QStringLiteral("%1:%2").arg(minutes).arg(secs, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600)
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(secs, 2, 10, QLatin1Char('0'));
}

QList<MusicControlButton> displayedControlSlots(const QList<MusicControlButton> &config, int limit,
                                                bool mirrorShowing)
{
    // A limit of 3 or less, even a negative one, gives 3 slots; 7 gives 5.
    const int count = std::min(limit >= 4 ? limit : 3, 5);
    QList<MusicControlButton> shown = config.mid(0, count);
    while (shown.size() < count)
        shown.append(MusicControlButton::none);
    // The outer two slots are hidden, not moved inward; rows of three or four stay as they are.
    if (mirrorShowing && shown.size() > 4)
        shown = shown.mid(1, shown.size() - 2);
    return shown;
}

QString volumeSymbolName(bool volumeControlSupported, double level)
{
    if (!volumeControlSupported)
        return QStringLiteral("speaker.slash");
    // Only exactly 0 shows the filled slash; 0.01 already gets one wave, and 0.33 belongs to the
    // second step.
    if (level == 0)
        return QStringLiteral("speaker.slash.fill");
    if (level < 0.33)
        return QStringLiteral("speaker.1.fill");
    if (level < 0.66)
        return QStringLiteral("speaker.2.fill");
    return QStringLiteral("speaker.3.fill");
}

bool volumeSendDue(std::optional<std::chrono::milliseconds> lastSend, std::chrono::milliseconds now,
                   std::chrono::milliseconds throttle)
{
    // The comparison is strict: with a 100 ms throttle, a send at 0 holds back one at 100 and lets
    // one at 101 through.
    return !lastSend || now - *lastSend > throttle;
}

double lyricPosition(bool isPlaying, double elapsedTime, const QDateTime &timestamp, double rate,
                     double duration, const QDateTime &at)
{
    if (!isPlaying)
        return elapsedTime;
    // Without both times no progress is assumed. A reading of 10 s taken 4 s ago at rate 1.5 gives
    // 16 s.
    const double since = timestamp.isValid() && at.isValid() ? timestamp.msecsTo(at) / 1000.0 : 0.0;
    double position = elapsedTime + since * rate;
    // Negated so that NaN also becomes 0; `position <= 0` would let it through. A duration of 0
    // then pins the result to 0.
    if (!(position > 0))
        position = 0;
    if (position > duration)
        position = duration;
    return position;
}

QString lyricLineText(const LyricLineInputs &in)
{
    if (in.isFetching)
        return in.loading;
    // An empty timed line is returned as it is, without falling back to the plain lyrics or
    // notFound.
    if (in.hasSyncedLyrics)
        return in.syncedLine;
    QString text = in.plainLyrics.trimmed();
    if (text.isEmpty())
        return in.notFound;
    // One line: a line break of any kind becomes one space.
    static const QRegularExpression breaks(QStringLiteral("\r\n|[\n\r\u2028\u2029]"));
    // A CR LF pair counts as one break, but a blank line still leaves two spaces.
    return text.replace(breaks, QStringLiteral(" "));
}

bool needsArabicScriptFont(const QString &text)
{
    return std::ranges::any_of(text, [](QChar c) { return c.unicode() >= 0x0600 && c.unicode() <= 0x06FF; });
}

QString arabicScriptFontFamily(const QStringList &familiesWritingArabic)
{
    // This order decides, not that of the installed families.
    const QStringList preferred{QStringLiteral("Noto Naskh Arabic"), QStringLiteral("Noto Naskh Arabic UI"),
                                QStringLiteral("Noto Kufi Arabic"), QStringLiteral("Noto Sans Arabic"),
                                QStringLiteral("Noto Sans Arabic UI")};
    for (const QString &family : preferred)
        if (familiesWritingArabic.contains(family, Qt::CaseInsensitive))
            return family;
    for (const QString &family : familiesWritingArabic)
        if (family.contains(QStringLiteral("Arabic"), Qt::CaseInsensitive))
            return family;
    // value(0) yields an empty string for an empty list, where indexing would be out of bounds.
    return familiesWritingArabic.value(0);
}

int PlayerColumnLayout::textSpacing() const
{
    return compactTimes ? PlayerColumn::compactTextSpacing : PlayerColumn::textSpacing;
}

PlayerColumnLayout playerColumnLayout(const PlayerColumnInputs &in)
{
    using namespace PlayerColumn;
    // The height a layout needs without its outer gaps; text spacing counts only if some line has
    // height.
    const auto need = [&](const PlayerColumnLayout &l) {
        const int lines = (l.title ? in.titleHeight : 0) + (l.artist ? in.artistHeight : 0)
                          + (l.lyric ? in.lyricHeight : 0);
        const int spacing = lines > 0 ? l.textSpacing() : 0;
        return lines + spacing + (l.compactTimes ? compactTimeRowHeight : timeRowHeight) + controlRowHeight;
    };
    // Ordered from fullest to barest, since the first fit wins. With title 20, artist 16 and lyric
    // 16 the steps need 132, 116, 94, 78 and 56, so a height of 120 takes the second.
    const PlayerColumnLayout steps[] = {
        {true, true, in.lyricLine, false},
        {true, true, false, false},
        {true, true, false, true},
        {true, false, false, true},
        {false, false, false, true},
    };
    // Stays chosen when nothing fits; the slack below is then held at 0 instead of going negative.
    PlayerColumnLayout chosen = steps[std::size(steps) - 1];
    for (const PlayerColumnLayout &step : steps) {
        if (need(step) <= in.height) {
            chosen = step;
            break;
        }
    }
    // What room is left goes to the two gaps, in their proportion, up to their full size.
    const int slack = std::max(0, in.height - need(chosen));
    // The gaps share the slack 10 to 8: a slack of 4 gives a top of 2, and from 18 on the full 10.
    chosen.top = std::min(topRoom, slack * topRoom / (topRoom + blockSpacing));
    return chosen;
}

double sliderFraction(double value, double lower, double upper)
{
    const double span = upper - lower;
    if (span == 0 || !std::isfinite(span))
        return 0;
    const double p = (value - lower) / span;
    // The negated test also turns a NaN value into 0.
    if (!(p > 0))
        return 0;
    return p > 1 ? 1 : p;
}

double sliderValueAt(double x, double width, double lower, double upper)
{
    // Avoids dividing by a width of zero; a NaN width ends here too.
    if (!(width > 0))
        return lower;
    const double value = x / width * (upper - lower) + lower;
    if (!(value > lower))
        return lower;
    return value > upper ? upper : value;
}

QColor sliderFillColor(SliderColorEnum choice, const QColor &avgColor, const QColor &accent)
{
    switch (choice) {
    case SliderColorEnum::white: return Qt::white;
    case SliderColorEnum::albumArt: return Color::adjustedToLuminance(avgColor, 0.8);
    case SliderColorEnum::accent: return accent;
    }
    return Qt::white;
}

QColor tintedSecondaryColor(bool tinting, const QColor &avgColor)
{
    return tinting ? Color::adjustedToLuminance(avgColor, 0.6) : QColor(Qt::gray);
}

bool sliderFollowsModel(bool dragging, const QDateTime &timestamp, const std::optional<QDateTime> &lastDragged,
                        const QDateTime &now)
{
    if (dragging)
        return false;
    if (!lastDragged)
        return true;
    if (lastDragged->msecsTo(now) >= seekConfirmationMs)
        return true;
    // Within the confirmation time a reading without a date cannot confirm the seek, so the slider
    // keeps holding.
    if (!timestamp.isValid())
        return false;
    // A reading 800 ms before the drag ended is accepted, one exactly 1000 ms before is not.
    return lastDragged->msecsTo(timestamp) > -1000;
}

std::optional<std::chrono::milliseconds> sliderTickInterval(bool isPlaying, double playbackRate)
{
    if (isPlaying && playbackRate > 0)
        return std::chrono::milliseconds(100);
    return std::nullopt;
}

AlbumArtLook albumArtLook(bool isPlaying, bool cornerRadiusScaling, bool lightingEffect, bool islandOpen,
                          bool usingAppIconForArtwork)
{
    AlbumArtLook look;
    look.cornerRadius = cornerRadiusScaling ? 13 : 4;
    look.scale = isPlaying ? 1 : 0.85;
    look.veilOpacity = isPlaying ? 0 : 0.8;
    look.glow = lightingEffect;
    // Pausing only fades the glow to 0; the layer itself depends on the preference alone.
    look.glowOpacity = lightingEffect && isPlaying ? 0.5 : 0;
    look.badge = islandOpen && !usingAppIconForArtwork;
    return look;
}
