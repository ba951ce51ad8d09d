// main() of the GUI tests: the QApplication lives on main's stack, so it is
// gone before the libraries' own clean-up runs. Offscreen unless the
// environment names a platform (e.g. QT_QPA_PLATFORM=xcb under xvfb-run).
#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
