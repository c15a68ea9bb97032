// Application icons and launching, through the real applications module against desktop
// entries in fixture XDG folders. GIO reads the XDG folders once per process, so each case
// runs in a child process of its own with the fixture's environment.
#include "media/InstalledApplications.h"

#include "platform/Applications.h"
#include "tests/support/ChildTestRun.h"
#include "tests/support/PumpEvents.h"

#include <QCoreApplication>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace InstalledApplicationsTests {

constexpr const char *kFixtureVariable = "PELMORA_APP_ICONS_FIXTURE";

class InstalledApplicationsTest : public ::testing::Test {
protected:
    // True in the child, with `root` the fixture; the parent makes the fixture, runs the
    // child and checks it passed.
    bool inFixture()
    {
        if (isEnvironmentTestChild()) {
            root = qEnvironmentVariable(kFixtureVariable);
            return true;
        }
        QTemporaryDir dir;
        root = dir.path();
        makeFixture();
        QProcessEnvironment env;
        env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/home"));
        env.insert(QStringLiteral("XDG_DATA_DIRS"), root + QStringLiteral("/system"));
        env.insert(QString::fromLatin1(kFixtureVariable), root);
        QString output;
        EXPECT_EQ(rerunCurrentTestWith(env, &output), 0) << output.toStdString();
        return false;
    }

    void write(const QString &relative, const QByteArray &contents) const
    {
        const QString file = root + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(file).path());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(contents);
    }

    void makeFixture()
    {
        // A wide red icon, smaller than the requested size.
        QImage red(64, 32, QImage::Format_ARGB32);
        red.fill(Qt::red);
        ASSERT_TRUE(red.save(root + QStringLiteral("/red.png")));
        // Started, it leaves its mark in the fixture.
        const QString recorder = root + QStringLiteral("/record");
        write(QStringLiteral("record"), "#!/bin/sh\necho \"$@\" > \"" + root.toUtf8() + "/launched\"\n");
        QFile::setPermissions(recorder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray redEntry = "[Desktop Entry]\nType=Application\nName=Player\nExec=" + recorder.toUtf8() +
                                    " started\nIcon=" + root.toUtf8() + "/red.png\n";
        write(QStringLiteral("home/applications/org.example.Player.desktop"), redEntry);
        // An entry in a subfolder: its id carries the folder.
        write(QStringLiteral("system/applications/vendor/tool.desktop"), redEntry);
        // Hidden in the user's folder means removed, whatever the system's folder has.
        write(QStringLiteral("home/applications/org.example.Removed.desktop"),
              "[Desktop Entry]\nType=Application\nName=Removed\nExec=true\nHidden=true\n");
        write(QStringLiteral("system/applications/org.example.Removed.desktop"), redEntry);
        // Entries a crafted id could reach if it were not checked.
        write(QStringLiteral("home/sneaky.desktop"), redEntry);
        write(QStringLiteral("home/applications/sub/app.desktop"), redEntry);
    }

    QString root;
    // The program's applications module, and the icons and launching over it.
    std::unique_ptr<pelmora::Applications> desktop =
        pelmora::loadDesktopApplications(QCoreApplication::applicationDirPath());
    InstalledApplications apps{*desktop};
};

TEST_F(InstalledApplicationsTest, DrawsAnInstalledApplicationsIconAt256)
{
    if (!inFixture())
        return;
    for (const char *id : {"org.example.Player", "vendor-tool"}) {
        const std::optional<QImage> image = apps.appIconImage(QString::fromUtf8(id));
        ASSERT_TRUE(image.has_value()) << id;
        EXPECT_EQ(image->size(), QSize(256, 256));
        EXPECT_EQ(image->pixelColor(128, 128), QColor(Qt::red));
        // Scaled up with its aspect kept: a band of 256 by 128 in the middle.
        EXPECT_EQ(image->pixelColor(128, 70), QColor(Qt::red));
        EXPECT_EQ(image->pixelColor(128, 10).alpha(), 0);
    }

    const QIcon icon = apps.appIcon(QStringLiteral("org.example.Player"));
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.pixmap(QSize(64, 32), 1.0).toImage().pixelColor(32, 16), QColor(Qt::red));
}

TEST_F(InstalledApplicationsTest, UnknownOrCraftedIdsGiveNothingAndTheGenericIcon)
{
    if (!inFixture())
        return;
    const QIcon generic = genericAppIcon();
    ASSERT_FALSE(generic.isNull());
    ASSERT_FALSE(generic.pixmap(QSize(32, 32), 1.0).isNull());

    for (const char *id : {"org.example.Missing", "org.example.Removed", "../sneaky", "sub/app", "..", ".hidden",
                           "/etc/passwd", "org.example.Player ", "", "org.example.Player.desktop"}) {
        EXPECT_FALSE(apps.appIconImage(QString::fromUtf8(id)).has_value()) << id;
        const QIcon icon = apps.appIcon(QString::fromUtf8(id));
        ASSERT_FALSE(icon.isNull()) << id;
        EXPECT_TRUE(icon.pixmap(QSize(32, 32), 1.0).toImage() == generic.pixmap(QSize(32, 32), 1.0).toImage()) << id;
        EXPECT_FALSE(apps.launchApplication(QString::fromUtf8(id))) << id;
    }
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/launched")));
}

TEST_F(InstalledApplicationsTest, LaunchesAnInstalledApplicationByItsExecLine)
{
    if (!inFixture())
        return;
    ASSERT_TRUE(apps.launchApplication(QStringLiteral("org.example.Player")));
    const QString mark = root + QStringLiteral("/launched");
    ASSERT_TRUE(pumpEventsUntil([&] { return QFileInfo(mark).size() > 0; }, 120'000, DeferredDeletes::run));
    QFile file(mark);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("started\n"));
}

// An application installed while the program runs is found, and those who show icons hear
// of it, without a restart.
TEST_F(InstalledApplicationsTest, AnApplicationInstalledMeanwhileIsFoundAndAnnounced)
{
    if (!inFixture())
        return;
    const QString id = QStringLiteral("org.example.Fresh");
    EXPECT_FALSE(apps.appIconImage(id).has_value());
    QObject watcher;
    int changes = 0;
    apps.watchInstalledApplications(&watcher, [&] { ++changes; });

    write(QStringLiteral("home/applications/org.example.Fresh.desktop"),
          "[Desktop Entry]\nType=Application\nName=Fresh\nExec=true\nIcon=" + root.toUtf8() + "/red.png\n");
    ASSERT_TRUE(pumpEventsUntil([&] { return changes > 0; }, 120'000, DeferredDeletes::run)) << "nobody heard of the new application";
    const std::optional<QImage> image = apps.appIconImage(id);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->pixelColor(128, 128), QColor(Qt::red));
}

} // namespace InstalledApplicationsTests
