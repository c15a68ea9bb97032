/*
 * Builds the placeholder state; its three texts go through the translator at each call, so a
 * translator installed later changes only states made after that.
 */
#include "media/PlaybackState.h"

#include <QCoreApplication>

PlaybackState PlaybackState::initial(const QString &bundleIdentifier)
{
    PlaybackState state;
    state.bundleIdentifier = bundleIdentifier;
    state.title = QCoreApplication::translate("PlaybackState", "未在播放");
    state.artist = QCoreApplication::translate("PlaybackState", "未知艺人");
    state.album = QCoreApplication::translate("PlaybackState", "未知专辑");
    // The distant past: any real reading is newer.
    state.lastUpdated = QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
    return state;
}
