#include "tests/support/ChildTestRun.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

namespace {
constexpr const char *kEnvironmentChildMarker = "PELMORA_ENVIRONMENT_TEST_CHILD";

// The child's failure messages, each from its "Failure" line to the next line of the test
// runner's own: put before the whole output, they stay in sight where a long output is cut
// short in the middle.
QString failuresOf(const QString &text)
{
    QStringList picked;
    bool inFailure = false;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1String(": Failure")))
            inFailure = true;
        else if (line.startsWith(QLatin1Char('[')))
            inFailure = false;
        if (inFailure)
            picked.append(line);
    }
    return picked.join(QLatin1Char('\n'));
}
} // namespace

int runCurrentTestInChild(const QProcessEnvironment &environment, QString *output)
{
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!test)
        return -1;
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=%1.%2").arg(QString::fromUtf8(test->test_suite_name()),
                                                            QString::fromUtf8(test->name())),
                 // The filter names one test exactly: a switched-off one run by hand runs too.
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    const bool finished = child.waitForFinished(300'000);
    if (!finished) {
        child.kill();
        child.waitForFinished();
    }
    const QString text = QString::fromLocal8Bit(child.readAll());
    if (output) {
        *output = text;
        const QString failures = failuresOf(text);
        if (!finished)
            output->prepend(QStringLiteral("the child was still running after 300 s\n"));
        else if (!failures.isEmpty())
            output->prepend(QStringLiteral("the child's failures:\n%1\n--- the child's whole output ---\n").arg(failures));
    }
    if (!finished || child.exitStatus() != QProcess::NormalExit)
        return -1;
    // A child that ran nothing has passed nothing.
    if (child.exitCode() == 0 && !text.contains(QLatin1String("[  PASSED  ] 1 test.")))
        return -1;
    return child.exitCode();
}

bool isEnvironmentTestChild()
{
    return qEnvironmentVariableIsSet(kEnvironmentChildMarker);
}

int rerunCurrentTestWith(const QProcessEnvironment &environment, QString *output)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &key : environment.keys())
        env.insert(key, environment.value(key));
    env.insert(QString::fromLatin1(kEnvironmentChildMarker), QStringLiteral("1"));
    return runCurrentTestInChild(env, output);
}
