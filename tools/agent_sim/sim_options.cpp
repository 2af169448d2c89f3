/*
 * Turns the command line of the simulator into a filled SimOptions. parse_options() declares the
 * options with their help texts and defaults, lets Qt parse the list, then reads the values one
 * after another through whole_number() and seconds(). The first bad value ends the process through
 * fail(), so a caller only gets options that passed these checks.
 */
#include "tools/agent_sim/sim_options.h"

#include <QCommandLineParser>
#include <cstdio>
#include <cstdlib>

namespace zentavo::agent_sim {

namespace {

// Being [[noreturn]], it lets the checks below go on without an error path of their own.
// std::exit() does not unwind the stack, so destructors of the callers' locals do not run.
[[noreturn]] void fail(const QString& text) {
    std::fprintf(stderr, "zentavohq-agent-sim: %s\n", qPrintable(text));
    std::exit(2);
}

// Both bounds are inclusive, and the callers that narrow the result to int rely on them to keep it
// in range. Text that is no decimal integer, is empty or overflows long long clears ok; "70000"
// for --port converts but exceeds 65535. Both cases end in fail().
long long whole_number(const QCommandLineParser& parser, const QString& name, long long low,
                       long long high) {
    bool ok = false;
    const long long value = parser.value(name).toLongLong(&ok);
    if (!ok || value < low || value > high)
        fail(QStringLiteral("--%1 must be a whole number from %2 to %3")
                 .arg(name)
                 .arg(low)
                 .arg(high));
    return value;
}

// Fractions such as "2.5" are accepted, with a point whatever the user's locale. Zero passes, so a
// caller that needs a positive period has to check that itself.
double seconds(const QCommandLineParser& parser, const QString& name) {
    bool ok = false;
    const double value = parser.value(name).toDouble(&ok);
    if (!ok || value < 0.0)
        fail(QStringLiteral("--%1 must be a number of seconds, 0 or more").arg(name));
    return value;
}

} // namespace

SimOptions parse_options(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Speaks the agent's side of the ZentavoHQ protocol for N simulated gaming PCs: finds the\n"
        "hub by DISCOVER (or connects to --host), sends HELLO with the zone secret\n"
        "(ZENTAVOHQ_ZONE_SECRET overrides the build's), a HEARTBEAT every 3 s, and prints every\n"
        "frame it receives as one line \"<hostname> < <frame>\". A PC whose connection drops\n"
        "reconnects after 3 s. The same --seed gives the same PCs (MACs) on every run.\n"
        "Each PC heartbeats on its own clock, as real agents do: its first HEARTBEAT comes at an\n"
        "offset within the 3 s drawn from the seed, and each period varies by up to 1 %.");
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOptions({
        {"pcs", "Number of simulated PCs (default 1).", "N", "1"},
        {"seed", "Seed of the PCs' identities (default 1).", "S", "1"},
        {"first-pc",
         "Number of the first PC (default 1): runs with the same seed and "
         "different ranges of PCs simulate parts of one zone.",
         "N", "1"},
        {"host", "Connect to this hub address instead of discovering it.", "H"},
        {"port", "Agent port of the hub with --host (default 48011).", "P",
         QString::number(core::TCP_PORT)},
        {"discover", "Send DISCOVER to this address (default 255.255.255.255, broadcast).", "ADDR",
         "255.255.255.255"},
        {"discovery-port", "UDP port of the hub's discovery (default 48010).", "P",
         QString::number(core::UDP_DISCOVERY_PORT)},
        {"request-extend", "Every --every seconds, each PC asks for MINUTES more.", "MINUTES"},
        {"every", "Period of --request-extend in seconds (default 60).", "SECONDS", "60"},
        {"bypass-every", "Each PC reports a use of the operator bypass every SECONDS.", "SECONDS"},
        {"duration", "Stop after SECONDS (default: run until interrupted).", "SECONDS", "0"},
        {"echo-sent", "Also print every frame sent, as \"<hostname> > <frame>\" (the zone "
                      "secret masked)."},
        {"lockstep", "Every PC heartbeats in the same instant, 3 s after it connected, instead "
                     "of on its own clock."},
    });
    // Handles --help, --version and unknown options by itself and ends the process for them, so
    // nothing below runs then. The first element of the list is taken as the program name, not as
    // an argument.
    parser.process(arguments);
    if (!parser.positionalArguments().isEmpty())
        fail("unexpected argument: " + parser.positionalArguments().first());

    SimOptions options;
    options.pcs = static_cast<int>(whole_number(parser, "pcs", 1, 20000));
    options.first_pc = static_cast<int>(whole_number(parser, "first-pc", 1, 1000000));
    options.seed = static_cast<std::uint64_t>(whole_number(parser, "seed", 0, 1LL << 53));
    options.host = parser.value("host");
    options.port = static_cast<int>(whole_number(parser, "port", 1, 65535));
    options.discover = parser.value("discover");
    options.discovery_port = static_cast<int>(whole_number(parser, "discovery-port", 1, 65535));
    // This option has no default, so its value is empty when it is not given and whole_number()
    // would refuse it; hence the isSet() test first.
    if (parser.isSet("request-extend"))
        options.request_extend_minutes =
            static_cast<int>(whole_number(parser, "request-extend", 1, 100000));
    options.request_every_s = seconds(parser, "every");
    // --every 0 gets through seconds() and is refused only when extension requests are on; without
    // them the period is still parsed.
    if (options.request_extend_minutes > 0 && options.request_every_s <= 0.0)
        fail("--every must be more than 0 seconds");
    if (parser.isSet("bypass-every"))
        options.bypass_every_s = seconds(parser, "bypass-every");
    // Read without isSet(), since the declared default "0" converts like a typed value.
    options.duration_s = seconds(parser, "duration");
    options.echo_sent = parser.isSet("echo-sent");
    options.lockstep = parser.isSet("lockstep");
    return options;
}

} // namespace zentavo::agent_sim
