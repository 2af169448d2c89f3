#include <gtest/gtest.h>

#ifdef ZENTAVO_TEST_GUI
#include <QApplication>
#else
#include <QCoreApplication>
#endif

// Tests that use sockets, timers or widgets need a running Qt application object.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
#ifdef ZENTAVO_TEST_GUI
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    return RUN_ALL_TESTS();
}
