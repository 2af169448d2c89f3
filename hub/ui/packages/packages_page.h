#pragma once

namespace zentavo::ui {

class HubGui;
class PackagesPanel;

// Joins the packages page to the gui's package commands. A command runs at once; one that is
// refused is reported in a box of the page's prompts with the reason, and the form keeps what
// was typed. An add or an edit that went through empties the form.
void connect_packages_page(HubGui& gui, PackagesPanel& page);

} // namespace zentavo::ui
