#include "hub/ui/audit/audit_page.h"

#include "hub/controllers/audit_controller.h"
#include "hub/ui/audit/audit_panel.h"

#include <QDateEdit>
#include <exception>

namespace zentavo::ui {

namespace {

QString suggested_file_name(const AuditPanel& page) {
    if (!page.filter().from)
        return QStringLiteral("audit-all-days.csv");
    return QStringLiteral("audit-%1.csv").arg(page.day_edit()->date().toString(Qt::ISODate));
}

} // namespace

void refresh_audit_page(const controllers::AuditController& audit, AuditPanel& page) {
    page.set_pcs(audit.pcs());
    // The log only grows, so while its newest row stays the same the lines shown are current;
    // a busy day's filtered read (sorting thousands of rows) then costs nothing each second.
    const std::int64_t latest = audit.latest_id();
    if (page.is_current(latest))
        return;
    const controllers::AuditRows rows = audit.rows(page.filter(), page.limit());
    page.set_lines(rows.lines, rows.more, latest);
}

void export_audit(const controllers::AuditController& audit, AuditPanel& page) {
    const Prompts& prompts = page.prompts();
    const QString path =
        prompts.save_path(nullptr, QStringLiteral("Export audit CSV"), suggested_file_name(page),
                          QStringLiteral("CSV (*.csv)"));
    if (path.isEmpty())
        return;
    try {
        const std::size_t count = audit.export_csv(path.toStdString(), page.filter());
        prompts.inform(&page, QStringLiteral("Audit exported"),
                       QStringLiteral("Saved %1 audit %2 to\n%3")
                           .arg(count)
                           .arg(count == 1 ? QStringLiteral("event") : QStringLiteral("events"))
                           .arg(path));
    } catch (const std::exception& error) {
        prompts.warn(&page, QStringLiteral("Export failed"),
                     QStringLiteral("The audit could not be saved.\n\n") +
                         QString::fromStdString(error.what()));
    }
}

void connect_audit_page(const controllers::AuditController& audit, AuditPanel& page) {
    QObject::connect(&page, &AuditPanel::query_changed, &page, [&audit, &page] {
        try {
            refresh_audit_page(audit, page);
        } catch (const std::exception&) {
            // The store cannot be read now; the next tick asks again.
        }
    });
    QObject::connect(&page, &AuditPanel::export_requested, &page,
                     [&audit, &page] { export_audit(audit, page); });
}

} // namespace zentavo::ui
