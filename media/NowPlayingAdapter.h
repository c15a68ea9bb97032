#pragma once

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QString>

#include <optional>

// The now-playing adapter is started as "perlInterpreter script framework stream" (the
// controller) or "perlInterpreter script framework testClient test" (the start-up probe).
// The script hands over at once to our adapter program.
inline constexpr auto perlInterpreter = "/usr/bin/perl";

struct NowPlayingAdapterPaths {
    QString script;     // share/pelmora-island/adapter/nowplaying-adapter.pl
    QString framework;  // the folder that holds pelmora-nowplaying-adapter
    QString testClient; // framework + "/pelmora-nowplaying-adapter"
};

// The adapter's parts as found from the program's own folder (never from the working folder
// or PATH): the script in the program's data folder, and the adapter program in libexec once
// installed, or beside the program in the build tree. None when the script or an executable
// adapter is missing.
std::optional<NowPlayingAdapterPaths>
nowPlayingAdapterPaths(const QString &programFolder = QCoreApplication::applicationDirPath());

// The environment the adapter's processes run in: the program's own, with perl told not to
// complain about a locale the system lacks (it would, on every start, before the script
// runs; the adapter does not use perl's locale).
QProcessEnvironment nowPlayingAdapterEnvironment();
