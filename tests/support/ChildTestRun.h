#pragma once

#include <QProcessEnvironment>
#include <QString>

// Libraries that read the environment once per process (GIO's XDG folders, for one) cannot
// be pointed at a test's fixture folders after their first use. Such a test runs itself
// again in a child process with `environment` added; inside that child isEnvironmentTestChild()
// is true and the test body does its checks there.
// Returns the child's exit code (-1 when it did not finish or ran nothing); its output goes
// to `output`.
int rerunCurrentTestWith(const QProcessEnvironment &environment, QString *output);
bool isEnvironmentTestChild();

// Runs the current test alone in a child process of this test program with exactly
// `environment`; the child's exit code (-1 when it did not finish or ran nothing), its output
// in `output`.
int runCurrentTestInChild(const QProcessEnvironment &environment, QString *output);
