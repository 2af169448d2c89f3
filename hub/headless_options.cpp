/*
 * Checks the command line of the windowless hub and produces its help text, returning only when
 * there is nothing on the line to act on.
 */
#include "hub/headless_options.h"

#include <QCommandLineParser>
#include <cstdio>
#include <cstdlib>

namespace zentavo::hub {

void parse_headless_options(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "The ZentavoHQ hub without a window: the store, the agent server and LAN discovery.\n"
        "Keeps its database zentavohq-hub.sqlite in the working folder and runs until SIGINT or\n"
        "SIGTERM. Set by the environment:\n"
        "  ZENTAVOHQ_HUB_HOST        bind address (default 0.0.0.0, all interfaces)\n"
        "  ZENTAVOHQ_HUB_TCP_PORT    agent port (default 48011; 0 picks a free one)\n"
        "  ZENTAVOHQ_HUB_UDP_PORT    discovery port (default 48010; 0 picks a free one)\n"
        "  ZENTAVOHQ_ZONE_SECRET     zone secret shared with the agents (13 ASCII characters)\n"
        "  ZENTAVOHQ_ADMIN_PASSWORD  initial admin password, used only when the database is new");
    parser.addHelpOption();
    parser.addVersionOption();
    // Ends the process itself for help, version and unknown options, so the code below sees only a
    // line that parsed.
    parser.process(arguments);
    // The parser collects positional arguments without complaint, so they have to be refused by
    // hand. Only the first one is named.
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "zentavohq-hub: unexpected argument: %s\n",
                     qPrintable(parser.positionalArguments().first()));
        std::exit(1);
    }
}

} // namespace zentavo::hub
