#include "hub/audit/audit_lines.h"

#include "core/formatting.h"
#include "hub/audit/audit_sentence.h"
#include "hub/common/atomic_write.h"
#include "hub/common/csv.h"
#include "hub/common/local_time.h"
#include "hub/common/text_encoding.h"
#include "hub/store/database.h"
#include "hub/store/pc_label.h"

#include <map>

namespace zentavo::hub {

std::vector<AuditLine> audit_lines(const Database& store, const std::vector<AuditEvent>& events) {
    const std::string currency = core::currency_symbol(store.get_setting("currency", "PKR"));
    std::map<std::int64_t, std::string> labels; // each PC looked up once
    std::vector<AuditLine> lines;
    lines.reserve(events.size());
    for (const AuditEvent& event : events) {
        std::string pc;
        if (event.pc_id) {
            auto known = labels.find(*event.pc_id);
            if (known == labels.end())
                known =
                    labels.emplace(*event.pc_id, pc_label(*event.pc_id, store.get_pc(*event.pc_id)))
                        .first;
            pc = known->second;
        }
        std::string sentence = audit_sentence(event, pc, currency);
        lines.push_back({event, std::move(pc), std::move(sentence)});
    }
    return lines;
}

std::string audit_csv(const std::vector<AuditLine>& lines) {
    std::string text = csv_row({"Time", "PC", "By", "Event", "What", "Detail"});
    for (const AuditLine& line : lines) {
        std::string when = local_iso_text(line.event.ts);
        if (const auto t = when.find('T'); t != std::string::npos)
            when[t] = ' '; // 2025-03-05 14:07:09, as a spreadsheet reads a time
        text += csv_row({when, spreadsheet_text(line.pc),
                         spreadsheet_text(actor_phrase(line.event.actor)),
                         spreadsheet_text(line.event.event), spreadsheet_text(line.sentence),
                         spreadsheet_text(line.event.detail.value_or(""))});
    }
    return text;
}

void write_audit_csv(const std::string& path, const std::vector<AuditLine>& lines) {
    write_file_atomically(path, utf8_to_platform(audit_csv(lines)));
}

} // namespace zentavo::hub
