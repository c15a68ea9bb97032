#pragma once

#include <QCoreApplication>
#include <QString>

// The now-playing adapter program, run directly: "program stream" (the controller reads its
// lines) or "program test" (the start-up probe reads its exit status). Any other call exits
// with 2, since 1 is the test's answer "no now-playing source here" and must mean nothing else.
//
// Found from the program's own folder (never from the working folder or PATH): in libexec
// once installed, or beside the program in the build tree. Empty when neither holds an
// executable adapter.
QString nowPlayingAdapterProgram(const QString &programFolder = QCoreApplication::applicationDirPath());
