#include "hub/ui/packages/packages_page.h"

#include "hub/ui/packages/packages_panel.h"
#include "hub/ui/shared/panels.h"
#include "hub/ui/shell/hub_gui.h"

#include <functional>

namespace zentavo::ui {

namespace {

enum class AfterSuccess { keep_form, clear_form };

void run_for(PackagesPanel& page, const QString& refusal_title, AfterSuccess after,
             const std::function<void()>& command) {
    if (run_or_warn(page.prompts(), &page, refusal_title, command) &&
        after == AfterSuccess::clear_form)
        page.clear_form();
}

} // namespace

void connect_packages_page(HubGui& gui, PackagesPanel& page) {
    PackagesPanel* shown = &page;
    QObject::connect(shown, &PackagesPanel::create_requested, &gui,
                     [&gui, shown](const QString& name, std::int64_t minutes, std::int64_t price) {
                         run_for(*shown, QStringLiteral("Package not added"),
                                 AfterSuccess::clear_form,
                                 [&] { gui.create_package(name.toStdString(), minutes, price); });
                     });
    QObject::connect(
        shown, &PackagesPanel::update_requested, &gui,
        [&gui, shown](std::int64_t id, const QString& name, std::int64_t minutes,
                      std::int64_t price) {
            run_for(*shown, QStringLiteral("Package not changed"), AfterSuccess::clear_form,
                    [&] { gui.update_package(id, name.toStdString(), minutes, price); });
        });
    QObject::connect(shown, &PackagesPanel::deactivate_requested, &gui,
                     [&gui, shown](std::int64_t id) {
                         run_for(*shown, QStringLiteral("Package not deactivated"),
                                 AfterSuccess::keep_form, [&] { gui.deactivate_package(id); });
                     });
    QObject::connect(shown, &PackagesPanel::reactivate_requested, &gui,
                     [&gui, shown](std::int64_t id) {
                         run_for(*shown, QStringLiteral("Package not reactivated"),
                                 AfterSuccess::keep_form, [&] { gui.reactivate_package(id); });
                     });
}

} // namespace zentavo::ui
