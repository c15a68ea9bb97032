/*
 * Checks which screens the detector flags as full screen, given a list of spaces, the hide option
 * and the playing app. The fixture feeds it through an in-memory preference store and two fakes,
 * and each test reads back the map of screen to flag. One test walks the combinations with a fresh
 * announcement each time; the others cover spaces without a screen and changes that arrive with no
 * new announcement.
 */
#include "island/FullScreenMediaDetector.h"
#include "core/PreferenceKeys.h"
#include "tests/support/IslandFakes.h"
#include "tests/support/MemoryPreferenceBackend.h"

#include <gtest/gtest.h>

namespace FullScreenMediaDetectorTests {

const QString kPlayer = QStringLiteral("org.example.Player");
const QString kVideo = QStringLiteral("org.example.Video");

// The detector holds pointers to the three members above it, so it is declared last and destroyed
// first.
struct DetectorFixture : ::testing::Test {
    std::unique_ptr<pelmora::PreferenceStore> prefs = MemoryPreferenceBackend::makeStore();
    FakeFullScreenSpaces spaces;
    FakeNowPlaying nowPlaying;
    FullScreenMediaDetector detector{prefs.get(), &spaces, &nowPlaying};

    QHash<QString, bool> status() const { return detector.fullScreenStatus(); }
};

TEST_F(DetectorFixture, FlagsFollowTheOptionAndWhatIsPlaying)
{
    const QList<FullScreenSpace> list{{{kVideo}, QStringLiteral("A")}, {{kPlayer, kVideo}, QStringLiteral("B")}};
    struct Case {
        HideNotchOption option;
        std::optional<QString> playing;
        QHash<QString, bool> expected;
    };
    // With nowPlayingOnly and kPlayer playing, A holds only kVideo and gets false, while B lists
    // kPlayer and gets true. With nothing playing, both count.
    const Case cases[] = {
        {HideNotchOption::nowPlayingOnly, std::nullopt, {{QStringLiteral("A"), true}, {QStringLiteral("B"), true}}},
        {HideNotchOption::nowPlayingOnly, kPlayer, {{QStringLiteral("A"), false}, {QStringLiteral("B"), true}}},
        {HideNotchOption::always, kPlayer, {{QStringLiteral("A"), true}, {QStringLiteral("B"), true}}},
        {HideNotchOption::never, kPlayer, {{QStringLiteral("A"), true}, {QStringLiteral("B"), true}}},
    };
    for (const Case &c : cases) {
        prefs->setValue(PreferenceKeys::hideNotchOption, c.option);
        nowPlaying.bundle = c.playing;
        spaces.announce(list);
        EXPECT_EQ(status(), c.expected) << pelmora::toRaw(c.option).toStdString();
    }
}

TEST_F(DetectorFixture, SpacesWithoutAScreenCountForNothingAndLeavingFullScreenDropsTheEntry)
{
    spaces.announce({{{kVideo}, std::nullopt}, {{kVideo}, QStringLiteral("A")}});
    EXPECT_EQ(status(), (QHash<QString, bool>{{QStringLiteral("A"), true}}));
    spaces.announce({});
    EXPECT_TRUE(status().isEmpty());
}

TEST_F(DetectorFixture, ChangesOfTheOptionOrThePlayerTakeEffectAtOnce)
{
    // No option is stored in this test, so the default has to act like nowPlayingOnly for the flag
    // to drop below.
    spaces.announce({{{kVideo}, QStringLiteral("A")}});
    EXPECT_TRUE(status().value(QStringLiteral("A")));

    nowPlaying.setBundle(kPlayer); // playing something that is not in the full-screen space
    EXPECT_FALSE(status().value(QStringLiteral("A")));

    prefs->setValue(PreferenceKeys::hideNotchOption, HideNotchOption::always);
    EXPECT_TRUE(status().value(QStringLiteral("A")));
}

} // namespace FullScreenMediaDetectorTests
