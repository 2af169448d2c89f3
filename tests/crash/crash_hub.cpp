// The hub that the crash test kills: the console's runtime without its window, on loopback. It
// opens the store and fills its defaults, starts the agent server with the session engine behind
// it, the dashboard model and the web companion, in the console's order, prints "ready" and
// serves until it is killed.
//
// Usage: zentavo_crash_hub <database file> <agent port> <web port>
#include "core/constants.h"
#include "hub/db.h"
#include "hub/engine.h"
#include "hub/server.h"
#include "hub/ui/actions.h"
#include "hub/ui/model.h"
#include "hub/web/auth.h"
#include "hub/web/server.h"

#include <QCoreApplication>
#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv) {
    using namespace zentavo;
    QCoreApplication application(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <database file> <agent port> <web port>\n", argv[0]);
        return 2;
    }
    try {
        hub::Database store(argv[1]);
        store.ensure_defaults();
        hub::HubServer server(store, store.get_setting("zone_secret", ""), "127.0.0.1",
                              std::stoi(argv[2]));
        server.start();
        hub::SessionEngine engine(store, server);
        server.on_message = [&engine](std::int64_t pc_id, const core::Message& message) {
            engine.handle_agent_message(pc_id, message);
        };
        ui::DashboardModel model(store, server);
        auto app = web::create_web_app(store, model, ui::SessionActions(engine),
                                       web::new_signing_key());
        web::start_web_server(*app, "127.0.0.1", std::stoi(argv[3]));
        std::printf("ready\n");
        std::fflush(stdout);
        return application.exec();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zentavo_crash_hub: %s\n", error.what());
        return 1;
    }
}
