#include "island/FullScreenMediaDetector.h"

#include "media/NowPlayingSource.h"
#include "core/PreferenceKeys.h"

FullScreenMediaDetector::FullScreenMediaDetector(pelmora::PreferenceStore *preferences, FullScreenSpaceSource *spaces,
                                                 NowPlayingSource *nowPlaying, QObject *parent)
    : QObject(parent), m_preferences(preferences), m_nowPlaying(nowPlaying)
{
    connect(spaces, &FullScreenSpaceSource::spacesChanged, this, &FullScreenMediaDetector::updateStatus);
    // The flags depend on the option and on what is playing as much as on the spaces:
    // work them out again when either changes, not only at the next change of spaces.
    m_preferences->observe(
        PreferenceKeys::hideNotchOption, this, [this](HideNotchOption) { updateStatus(m_lastSpaces); }, false);
    if (m_nowPlaying)
        connect(m_nowPlaying, &NowPlayingSource::bundleIdentifierChanged, this,
                [this] { updateStatus(m_lastSpaces); });
    updateStatus(spaces->currentSpaces());
}

void FullScreenMediaDetector::updateStatus(const QList<FullScreenSpace> &spaces)
{
    m_lastSpaces = spaces;
    QHash<QString, bool> status;
    for (const FullScreenSpace &space : spaces) {
        if (!space.screenUUID)
            continue;
        bool givesWay = true;
        if (m_preferences->value(PreferenceKeys::hideNotchOption) == HideNotchOption::nowPlayingOnly) {
            const auto bundle = m_nowPlaying ? m_nowPlaying->bundleIdentifier() : std::nullopt;
            givesWay = !bundle || space.runningApps.contains(*bundle);
        }
        status.insert(*space.screenUUID, givesWay);
    }
    m_status = std::move(status);
    emit fullScreenStatusChanged();
}
