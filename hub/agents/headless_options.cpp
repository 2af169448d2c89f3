/*
 * Turns the command line into a HeadlessOptions value or ends the process. Qt's parser deals with
 * the syntax first; the checks after it cover what it does not enforce, namely stray arguments and
 * options that have a meaning only together with --service. A caller that gets a value back
 * therefore holds a consistent combination.
 */
#include "hub/agents/headless_options.h"

#include <QCommandLineParser>
#include <cstdio>
#include <cstdlib>

namespace zentavo::hub {

namespace {

// Being [[noreturn]], it lets the checks below read as plain guards: nothing after a failed one
// runs.
[[noreturn]] void refuse(const QString& reason) {
    std::fprintf(stderr, "zentavohq-hub: %s\n", qPrintable(reason));
    std::exit(1);
}

} // namespace

HeadlessOptions parse_headless_options(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "The ZentavoHQ hub without a window.\n"
        "Without options: the store, the agent server and LAN discovery, with the database\n"
        "zentavohq-hub.sqlite in the working folder. With --service: the whole hub (billing,\n"
        "requests, the web companion for phones, the update notice) with the console's data\n"
        "folder or the one --data-dir names. Runs until SIGINT or SIGTERM. Set by the\n"
        "environment:\n"
        "  ZENTAVOHQ_HUB_HOST        bind address (default 0.0.0.0, all interfaces)\n"
        "  ZENTAVOHQ_HUB_TCP_PORT    agent port (default 48011; 0 picks a free one)\n"
        "  ZENTAVOHQ_HUB_UDP_PORT    discovery port (default 48010; 0 picks a free one)\n"
        "  ZENTAVOHQ_ZONE_SECRET     zone secret shared with the agents (13 ASCII characters)\n"
        "  ZENTAVOHQ_ADMIN_PASSWORD  initial admin password, used only when the database is new\n"
        "  ZENTAVOHQ_DATA_DIR        the console's data folder, which --service uses by default");
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption service(
        "service", "Run the whole hub without a window: billing, web companion, update notice.");
    // The third argument, the value's name, is what makes this option take a value; the other two
    // are plain switches.
    const QCommandLineOption data_dir("data-dir", "The service's data folder.", "folder");
    const QCommandLineOption restore(
        "restore-latest-backup",
        "When the database is found empty or damaged, restore its latest good backup (the\n"
        "damaged file is kept beside it) and start; a database that opens is left as it is.");
    parser.addOption(service);
    parser.addOption(data_dir);
    parser.addOption(restore);
    // Does not return for --help, --version, an unknown option or a --data-dir with no value after
    // it.
    parser.process(arguments);
    if (!parser.positionalArguments().isEmpty())
        refuse("unexpected argument: " + parser.positionalArguments().first());
    HeadlessOptions options{.service = parser.isSet(service),
                            .restore_latest_backup = parser.isSet(restore)};
    if (options.restore_latest_backup && !options.service)
        refuse("--restore-latest-backup needs --service");
    if (parser.isSet(data_dir)) {
        if (!options.service)
            refuse("--data-dir needs --service");
        // "--data-dir=" counts as set but carries an empty value, which would otherwise reach the
        // caller as a chosen folder with no name.
        if (parser.value(data_dir).isEmpty())
            refuse("--data-dir needs a folder");
        options.data_dir = parser.value(data_dir);
    }
    return options;
}

} // namespace zentavo::hub
