/*
 * Checks that the stored texts of four preference enums, and the JSON form of a custom visualizer,
 * survive the trip out and back. The first test feeds toRaw into fromRaw for the listed cases,
 * which proves the two agree but not which texts they use. The second test therefore pins literal
 * texts and the case order. The last one covers equality, hashing and the rule that a record
 * lacking a member is no record.
 */
#include "core/PreferenceEnums.h"

#include <gtest/gtest.h>

using pelmora::allCases;
using pelmora::fromRaw;
using pelmora::toRaw;

TEST(PreferenceEnums, RawValuesRoundTripExactly)
{
    // A text together with the parser that has to refuse it. The lambdas below capture nothing, so
    // they convert to plain function pointers and parsers for different enums fit in one array.
    struct Row {
        QString raw;
        bool (*parses)(const QString &);
    };
    const auto parsesOption = [](const QString &s) { return fromRaw<OptionKeyAction>(s).has_value(); };
    const auto parsesStyle = [](const QString &s) { return fromRaw<SneakPeekStyle>(s).has_value(); };
    const auto parsesSource = [](const QString &s) { return fromRaw<MediaControllerType>(s).has_value(); };
    const auto parsesHide = [](const QString &s) { return fromRaw<HideNotchOption>(s).has_value(); };

    // A failed parse gives an empty optional, which never equals a case, so these loops catch
    // refusals as well as mix-ups.
    for (auto c : allCases<OptionKeyAction>())
        EXPECT_EQ(fromRaw<OptionKeyAction>(toRaw(c)), c);
    for (auto c : allCases<SneakPeekStyle>())
        EXPECT_EQ(fromRaw<SneakPeekStyle>(toRaw(c)), c);
    for (auto c : allCases<MediaControllerType>())
        EXPECT_EQ(fromRaw<MediaControllerType>(toRaw(c)), c);
    for (auto c : allCases<HideNotchOption>())
        EXPECT_EQ(fromRaw<HideNotchOption>(toRaw(c)), c);

    // Near misses: wrong letter case, a trailing space, an enumerator's name in place of its text
    // ("nowPlaying" is stored as "正在播放"), and a null string.
    const Row rejected[] = {
        {QStringLiteral("apple music"), parsesSource},      {QStringLiteral("Apple Music "), parsesSource},
        {QStringLiteral("nowPlaying"), parsesSource},       {QStringLiteral("NowPlayingOnly"), parsesHide},
        {QStringLiteral("inline"), parsesStyle},            {QStringLiteral("standard"), parsesStyle},
        {QStringLiteral("openSettings"), parsesOption},     {QString(), parsesOption},
    };
    for (const Row &row : rejected)
        EXPECT_FALSE(row.parses(row.raw)) << row.raw.toStdString();
}

TEST(PreferenceEnums, RawValuesAndCaseOrder)
{
    EXPECT_EQ(toRaw(OptionKeyAction::openSettings), QStringLiteral("打开系统设置"));
    EXPECT_EQ(toRaw(OptionKeyAction::showHUD), QStringLiteral("显示指示器"));
    EXPECT_EQ(toRaw(OptionKeyAction::none), QStringLiteral("无操作"));
    EXPECT_EQ(toRaw(SneakPeekStyle::standard), QStringLiteral("默认"));
    EXPECT_EQ(toRaw(SneakPeekStyle::inline_), QStringLiteral("内嵌"));
    EXPECT_EQ(toRaw(MediaControllerType::nowPlaying), QStringLiteral("正在播放"));
    EXPECT_EQ(fromRaw<MediaControllerType>(u"Apple Music"), MediaControllerType::appleMusic);
    EXPECT_EQ(fromRaw<HideNotchOption>(u"nowPlayingOnly"), HideNotchOption::nowPlayingOnly);
    // The order counts too, so a case that is added or moved must be changed here as well.
    EXPECT_EQ(allCases<MediaControllerType>(),
              (std::array{MediaControllerType::nowPlaying, MediaControllerType::appleMusic,
                          MediaControllerType::spotify, MediaControllerType::youtubeMusic}));
    EXPECT_EQ(allCases<OptionKeyAction>(),
              (std::array{OptionKeyAction::openSettings, OptionKeyAction::showHUD, OptionKeyAction::none}));
    // Hashing goes by the raw value text.
    EXPECT_EQ(pelmora::qHash(SneakPeekStyle::inline_, 7), qHash(QStringLiteral("内嵌"), 7));
}

TEST(CustomVisualizer, EqualityAndCoding)
{
    const CustomVisualizer a{QUuid::createUuid(), QStringLiteral("Bars"), QUrl(QStringLiteral("file:///tmp/b.json")),
                             1.0};
    CustomVisualizer b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    b.speed = 1.25;
    EXPECT_NE(a, b);

    const QJsonObject json = a.toJson();
    // QJsonObject hands out its keys sorted, and capitals sort first, which puts UUID at the
    // front.
    EXPECT_EQ(json.keys(), (QStringList{QStringLiteral("UUID"), QStringLiteral("name"), QStringLiteral("speed"),
                                        QStringLiteral("url")}));
    EXPECT_EQ(CustomVisualizer::fromJson(json), a);
    for (const QString &member : json.keys()) {
        QJsonObject missing = json;
        missing.remove(member);
        EXPECT_EQ(CustomVisualizer::fromJson(missing), std::nullopt) << member.toStdString();
    }
}
