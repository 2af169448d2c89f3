#include "hub/runner.h"

#include <QCoreApplication>

// zentavohq-hub: the hub without a window; see run_headless.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return zentavo::hub::run_headless();
}
