#pragma once

#include "platform/PreferenceCodec.h"
#include "platform/RawEnum.h"

#include <QHashFunctions>
#include <QUrl>
#include <QUuid>

// The stored choices declared beside the preference keys. Their raw values are the
// texts written to the preference file; for SneakPeekStyle and MediaControllerType they
// are also the labels the settings show.

enum class OptionKeyAction { openSettings, showHUD, none };
enum class SneakPeekStyle { standard, inline_ };
enum class MediaControllerType { nowPlaying, appleMusic, spotify, youtubeMusic };
enum class HideNotchOption { always, nowPlayingOnly, never };

template<>
struct pelmora::RawEnumTraits<OptionKeyAction> {
    static constexpr std::array table{
        std::pair{OptionKeyAction::openSettings, "打开系统设置"},
        std::pair{OptionKeyAction::showHUD, "显示指示器"},
        std::pair{OptionKeyAction::none, "无操作"},
    };
};

template<>
struct pelmora::RawEnumTraits<SneakPeekStyle> {
    static constexpr std::array table{
        std::pair{SneakPeekStyle::standard, QT_TRANSLATE_NOOP("MediaSettings", "默认")},
        std::pair{SneakPeekStyle::inline_, QT_TRANSLATE_NOOP("MediaSettings", "内嵌")},
    };
};

template<>
struct pelmora::RawEnumTraits<MediaControllerType> {
    static constexpr std::array table{
        std::pair{MediaControllerType::nowPlaying, "正在播放"},
        std::pair{MediaControllerType::appleMusic, "Apple Music"},
        std::pair{MediaControllerType::spotify, "Spotify"},
        std::pair{MediaControllerType::youtubeMusic, "YouTube Music"},
    };
};

template<>
struct pelmora::RawEnumTraits<HideNotchOption> {
    static constexpr std::array table{
        std::pair{HideNotchOption::always, "always"},
        std::pair{HideNotchOption::nowPlayingOnly, "nowPlayingOnly"},
        std::pair{HideNotchOption::never, "never"},
    };
};

// The controls the player's configurable control row can show.
enum class MusicControlButton { shuffle, previous, playPause, next, repeatMode, volume, favorite, goBackward, goForward, none };

template<>
struct pelmora::RawEnumTraits<MusicControlButton> {
    static constexpr std::array table{
        std::pair{MusicControlButton::shuffle, "shuffle"},
        std::pair{MusicControlButton::previous, "previous"},
        std::pair{MusicControlButton::playPause, "playPause"},
        std::pair{MusicControlButton::next, "next"},
        std::pair{MusicControlButton::repeatMode, "repeatMode"},
        std::pair{MusicControlButton::volume, "volume"},
        std::pair{MusicControlButton::favorite, "favorite"},
        std::pair{MusicControlButton::goBackward, "goBackward"},
        std::pair{MusicControlButton::goForward, "goForward"},
        std::pair{MusicControlButton::none, "none"},
    };
};

// One visualizer animation, the value of `selectedVisualizer`.
struct CustomVisualizer {
    QUuid UUID;
    QString name;
    QUrl url;
    double speed = 1.0;

    bool operator==(const CustomVisualizer &) const = default;

    // The keyed JSON object: "UUID", "name", "url" and "speed".
    QJsonObject toJson() const;
    // All four members must be present and of their kind; anything else gives none.
    static std::optional<CustomVisualizer> fromJson(const QJsonObject &object);
};

size_t qHash(const CustomVisualizer &v, size_t seed = 0);

// Stored as a string holding the record's JSON text with sorted keys; the same record written
// by hand as a plain JSON object reads too.
template<>
struct pelmora::PreferenceCodec<std::optional<CustomVisualizer>> {
    static std::optional<QJsonValue> encode(const std::optional<CustomVisualizer> &v);
    static std::optional<std::optional<CustomVisualizer>> decode(const QJsonValue &j);
};
