// The main of every test executable: a GUI application on the offscreen platform (unless
// the environment chose another), then GoogleTest.
#include <QApplication>

#include <gmock/gmock.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kTestsOfFlag = "--tests-of=";

// Takes --tests-of=<file name> out of the arguments and returns the file name, or an empty
// string when none was given.
std::string takeTestsOf(int &argc, char **argv)
{
    std::string file;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument.starts_with(kTestsOfFlag))
            file = argument.substr(kTestsOfFlag.size());
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
    return file;
}

std::string_view fileName(std::string_view path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// ctest runs a folder's executable once per test file: only the tests written in `file` run,
// within whatever filter was given (GTEST_FILTER or --gtest_filter). The other files' tests
// join the filter's negative patterns, a whole suite as one. Returns false when the file
// holds no test, so that a misnamed entry fails rather than passing with nothing run.
bool selectTestsOf(const std::string &file)
{
    const auto *unit = ::testing::UnitTest::GetInstance();
    std::string others;
    const auto leaveOut = [&](const std::string &pattern) {
        others += (others.empty() ? "" : ":") + pattern;
    };
    int ours = 0;
    for (int i = 0; i < unit->total_test_suite_count(); ++i) {
        const auto *suite = unit->GetTestSuite(i);
        std::vector<std::string> theirs;
        for (int j = 0; j < suite->total_test_count(); ++j) {
            const auto *test = suite->GetTestInfo(j);
            if (fileName(test->file()) == file)
                ++ours;
            else
                theirs.push_back(std::string(suite->name()) + '.' + test->name());
        }
        if (int(theirs.size()) == suite->total_test_count())
            leaveOut(std::string(suite->name()) + ".*");
        else
            for (const std::string &name : theirs)
                leaveOut(name);
    }
    if (ours == 0)
        return false;
    const std::string given = GTEST_FLAG_GET(filter);
    const auto dash = given.find('-');
    std::string positive = given.substr(0, dash);
    std::string negative = dash == std::string::npos ? std::string() : given.substr(dash + 1);
    if (positive.empty())
        positive = "*";
    if (!others.empty())
        negative += (negative.empty() ? "" : ":") + others;
    GTEST_FLAG_SET(filter, negative.empty() ? positive : positive + '-' + negative);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::string testsOf = takeTestsOf(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    if (!testsOf.empty() && !selectTestsOf(testsOf)) {
        std::fprintf(stderr, "No test of this program is written in %s\n", testsOf.c_str());
        return 1;
    }
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
