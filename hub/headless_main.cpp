/*
 * Names the application before the options are parsed, since help and version output print that
 * name, then returns run_headless's result as the exit code.
 */
#include "core/version.h"
#include "hub/headless_options.h"
#include "hub/runner.h"

#include <QCoreApplication>

// zentavohq-hub: the hub without a window; see run_headless.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("zentavohq-hub");
    QCoreApplication::setApplicationVersion(zentavo::core::VERSION);
    zentavo::hub::parse_headless_options(QCoreApplication::arguments());
    return zentavo::hub::run_headless();
}
