#pragma once

namespace zentavo::controllers {
class AuditController;
} // namespace zentavo::controllers

namespace zentavo::ui {

class AuditPanel;

// What the start-up connects the audit page to.

// Gives the page the lines its controls ask for and the PCs it can filter by. Throws what the
// store throws; the page then keeps what it showed.
void refresh_audit_page(const controllers::AuditController& audit, AuditPanel& page);

// Asks for a file in a save dialog and writes every line the page's filter lets through (not only
// those shown), then says how many and where, or why the file could not be written.
void export_audit(const controllers::AuditController& audit, AuditPanel& page);

// A change of the page's filter refreshes it at once; its export button runs export_audit.
void connect_audit_page(const controllers::AuditController& audit, AuditPanel& page);

} // namespace zentavo::ui
