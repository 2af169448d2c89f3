#include "hub/ui/pcs/pcs_wiring.h"

#include "core/formatting.h"
#include "hub/controllers/pc_registry.h"
#include "hub/ui/dashboard/dashboard_grid.h"
#include "hub/ui/pcs/pcs_page.h"
#include "hub/ui/settings/settings_panel.h"
#include "hub/ui/shared/panels.h"

#include <optional>

namespace zentavo::ui {

namespace {

std::optional<std::int64_t> rate_or_none(std::int64_t rate_pkr) {
    return rate_pkr == PcsPage::NONE ? std::nullopt : std::optional(rate_pkr);
}

QString per_hour(std::int64_t rate_pkr) {
    return QString::fromStdString(core::format_cost(double(rate_pkr))) +
           QStringLiteral(" per hour");
}

// Runs the page's request; the page shows the registry afresh either way.
void carry_out(PcsPage& page, controllers::PcRegistry& registry, const QString& failure_title,
               const std::function<void()>& request) {
    run_or_warn(page.prompts(), &page, failure_title, request);
    refresh_pcs_page(page, registry);
}

void offer_default_rate(SettingsPanel& settings, controllers::PcRegistry& registry,
                        std::int64_t from, std::int64_t to) {
    const Prompts& prompts = settings.prompts();
    std::size_t following = 0;
    if (!run_or_warn(prompts, &settings, QStringLiteral("PCs not re-priced"),
                     [&] { following = registry.pcs_at_rate(from).size(); }) ||
        following == 0)
        return;
    const QString question =
        QStringLiteral("%1 still charge%2 the old default rate, %3. Charge %4 the new default, "
                       "%5, from now on?\n\nSessions already running keep their rate.")
            .arg(following == 1 ? QStringLiteral("1 PC") : QStringLiteral("%1 PCs").arg(following))
            .arg(following == 1 ? QStringLiteral("s") : QString())
            .arg(per_hour(from))
            .arg(following == 1 ? QStringLiteral("it") : QStringLiteral("them"))
            .arg(per_hour(to));
    if (prompts.ask(&settings, QStringLiteral("Apply the new default rate"), question))
        run_or_warn(prompts, &settings, QStringLiteral("PCs not re-priced"),
                    [&] { registry.move_rate(from, to); });
}

} // namespace

void connect_pcs_page(PcsPage& page, controllers::PcRegistry& registry, DashboardGrid& grid,
                      SettingsPanel* settings) {
    run_or_warn(page.prompts(), &page, QStringLiteral("Dashboard grouping not read"), [&] {
        const bool grouped = registry.wall_grouped();
        page.set_wall_grouped(grouped);
        grid.set_grouped(grouped);
    });
    QObject::connect(&page, &PcsPage::save_requested, &page,
                     [&page, &registry](std::int64_t pc_id, const controllers::PcEdit& changes) {
                         carry_out(page, registry, QStringLiteral("PC not changed"),
                                   [&] { registry.apply(pc_id, changes); });
                     });
    QObject::connect(&page, &PcsPage::retire_requested, &page,
                     [&page, &registry](std::int64_t pc_id) {
                         carry_out(page, registry, QStringLiteral("PC not retired"),
                                   [&] { registry.retire(pc_id); });
                     });
    QObject::connect(&page, &PcsPage::add_group_requested, &page,
                     [&page, &registry](const QString& name, std::int64_t rate_pkr) {
                         carry_out(page, registry, QStringLiteral("Group not added"), [&] {
                             registry.add_group(name.toStdString(), rate_or_none(rate_pkr));
                         });
                     });
    QObject::connect(
        &page, &PcsPage::save_group_requested, &page,
        [&page, &registry](std::int64_t group_id, const QString& name, std::int64_t rate_pkr) {
            carry_out(page, registry, QStringLiteral("Group not changed"), [&] {
                registry.rename_group(group_id, name.toStdString());
                registry.set_group_rate(group_id, rate_or_none(rate_pkr));
            });
        });
    QObject::connect(&page, &PcsPage::remove_group_requested, &page,
                     [&page, &registry](std::int64_t group_id) {
                         carry_out(page, registry, QStringLiteral("Group not removed"),
                                   [&] { registry.remove_group(group_id); });
                     });
    QObject::connect(
        &page, &PcsPage::wall_grouping_toggled, &grid, [&page, &registry, &grid](bool grouped) {
            grid.set_grouped(grouped);
            run_or_warn(page.prompts(), &page, QStringLiteral("Dashboard grouping not kept"),
                        [&] { registry.set_wall_grouped(grouped); });
        });
    if (settings)
        QObject::connect(settings, &SettingsPanel::default_rate_changed, &page,
                         [settings, &registry](std::int64_t from, std::int64_t to) {
                             offer_default_rate(*settings, registry, from, to);
                         });
}

void refresh_pcs_page(PcsPage& page, controllers::PcRegistry& registry) {
    page.set_rows(registry.listing(), registry.groups());
}

} // namespace zentavo::ui
