/*
 * Supplies the AppleScript text for reading and driving the two players. A status script is
 * complete and answers with a list that is read by index, so the order of its items is a contract
 * with the reader. Most commands are fragments: a `tell application` prefix goes in front, and the
 * position and volume ones also take a number behind.
 */
#pragma once

#include <QString>

// The scripts the media sources send to the peer applications, word for word. The sources
// write them; AppleScriptHelper recognises exactly these texts and nothing else.
namespace PlayerScripts {

// The trailing space lets a fragment follow directly: with nextTrackCommand it gives `tell
// application "Spotify" to next track`.
inline const QString spotifyCommandPrefix = QStringLiteral("tell application \"Spotify\" to ");
inline const QString musicCommandPrefix = QStringLiteral("tell application \"Music\" to ");

// SpotifyController::stateFromAnswer reads items 0 to 8 and refreshState takes the artwork address
// at 9. The error branch returns ten items as well, so it passes the reader's size check and shows
// as a stopped track named "Unknown". The reader takes the position as seconds but divides the
// duration by 1000.
inline const QString spotifyStatusScript = QStringLiteral(
    "tell application \"Spotify\"\n"
    "    set isRunning to true\n"
    "    try\n"
    "        set playerState to player state is playing\n"
    "        set currentTrackName to name of current track\n"
    "        set currentTrackArtist to artist of current track\n"
    "        set currentTrackAlbum to album of current track\n"
    "        set trackPosition to player position\n"
    "        set trackDuration to duration of current track\n"
    "        set shuffleState to shuffling\n"
    "        set repeatState to repeating\n"
    "        set currentVolume to sound volume\n"
    "        set artworkURL to artwork url of current track\n"
    "        return {playerState, currentTrackName, currentTrackArtist, currentTrackAlbum, trackPosition, "
    "trackDuration, shuffleState, repeatState, currentVolume, artworkURL}\n"
    "    on error\n"
    "        return {false, \"Unknown\", \"Unknown\", \"Unknown\", 0, 0, false, false, 50, \"\"}\n"
    "    end try\n"
    "end tell");

// Eleven items, and not Spotify's layout: item 7 is a number matching RepeatMode's raw values,
// item 9 holds the image data instead of an address, and item 10 is the favourite flag. The inner
// `try` confines a missing artwork to an empty artData; without it the outer handler would discard
// the whole reading.
inline const QString musicStatusScript = QStringLiteral(
    "tell application \"Music\"\n"
    "    set isRunning to true\n"
    "    try\n"
    "        set playerState to player state is playing\n"
    "        set currentTrackName to name of current track\n"
    "        set currentTrackArtist to artist of current track\n"
    "        set currentTrackAlbum to album of current track\n"
    "        set trackPosition to player position\n"
    "        set trackDuration to duration of current track\n"
    "        set shuffleState to shuffle enabled\n"
    "        set repeatState to song repeat\n"
    "        if repeatState is off then\n"
    "            set repeatValue to 1\n"
    "        else if repeatState is one then\n"
    "            set repeatValue to 2\n"
    "        else if repeatState is all then\n"
    "            set repeatValue to 3\n"
    "        end if\n"
    "\n"
    "        try\n"
    "            set artData to data of artwork 1 of current track\n"
    "        on error\n"
    "            set artData to \"\"\n"
    "        end try\n"
    "        \n"
    "        set currentVolume to sound volume\n"
    "        set favoriteState to favorited of current track\n"
    "        return {playerState, currentTrackName, currentTrackArtist, currentTrackAlbum, trackPosition, "
    "trackDuration, shuffleState, repeatValue, currentVolume, artData, favoriteState}\n"
    "    on error\n"
    "        return {false, \"Not Playing\", \"Unknown\", \"Unknown\", 0, 0, false, 0, 50, \"\", false}\n"
    "    end try\n"
    "end tell");

// The music application's repeat cycle: off, all, one, off.
inline const QString musicRepeatCycleCommand = QStringLiteral(
    "if song repeat is off then\n"
    "    set song repeat to all\n"
    "else if song repeat is all then\n"
    "    set song repeat to one\n"
    "else\n"
    "    set song repeat to off\n"
    "end if");

// Sets the flag outright instead of flipping it, so sending the same value twice changes nothing
// more. The `try` has no handler, so an error while setting it ends the script quietly.
inline QString musicFavoriteScript(bool favorite)
{
    return QStringLiteral("tell application \"Music\"\n"
                          "    try\n"
                          "        set favorited of current track to %1\n"
                          "    end try\n"
                          "end tell")
        .arg(favorite ? QStringLiteral("true") : QStringLiteral("false"));
}

inline const QString playPauseCommand = QStringLiteral("playpause");
inline const QString nextTrackCommand = QStringLiteral("next track");
inline const QString previousTrackCommand = QStringLiteral("previous track");
// Followed by positionText's output: a seek to 42 s reads `set player position to 42.0`.
inline const QString positionCommandPrefix = QStringLiteral("set player position to ");
// Followed by a whole percent: SpotifyController::volumePercent turns 0.5 into `set sound volume
// to 50`.
inline const QString volumeCommandPrefix = QStringLiteral("set sound volume to ");
// Flips the player's own flag, so the sender needs no current value, but learns the outcome only
// by reading the status again.
inline const QString spotifyShuffleCommand = QStringLiteral("set shuffling to not shuffling");
inline const QString spotifyRepeatCommand = QStringLiteral("set repeating to not repeating");
inline const QString musicShuffleCommand = QStringLiteral("set shuffle enabled to not shuffle enabled");

// Seconds as the shortest decimal that reads back as the same double, always with a
// fractional part (42 is "42.0").
QString positionText(double seconds);

} // namespace PlayerScripts
