#pragma once

namespace zentavo::controllers {
class PcRegistry;
} // namespace zentavo::controllers

namespace zentavo::ui {

class DashboardGrid;
class PcsPage;
class SettingsPanel;

// Connects the PCs page to the registry and the wall: each request is carried out at once and
// the page shown afresh; a refusal is told in a box of the page's prompts. The wall follows the
// page's grouping toggle (stored, so it holds across restarts). When the settings page saves a
// new default rate, the PCs that still charge the old one are offered the new one.
void connect_pcs_page(PcsPage& page, controllers::PcRegistry& registry, DashboardGrid& grid,
                      SettingsPanel* settings = nullptr);

// Shows the registry's PCs and groups on the page.
void refresh_pcs_page(PcsPage& page, controllers::PcRegistry& registry);

} // namespace zentavo::ui
