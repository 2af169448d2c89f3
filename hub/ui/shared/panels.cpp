#include "hub/ui/shared/panels.h"

#include "hub/controllers/reports_controller.h"
#include "hub/ui/reports/reports_panel.h"
#include "hub/ui/settings/settings_panel.h"
#include "hub/ui/shared/theme.h"
#include "hub/ui/shell/hub_gui.h"

#include <QDir>
#include <QFileDialog>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScrollArea>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <exception>
#include <optional>

namespace zentavo::ui {

void style_as_page(QWidget& page) {
    page.setObjectName(QStringLiteral("panel"));
    page.setAttribute(Qt::WA_StyledBackground);
    page.setStyleSheet(theme::panel_qss());
}

QVBoxLayout* new_page_column(QWidget& page) {
    style_as_page(page);
    auto* column = new QVBoxLayout(&page);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    return column;
}

ScrollingColumn new_scrolling_column() {
    auto* area = new QScrollArea;
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("panel"));
    content->setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(content);
    area->setWidget(content);
    return {area, column};
}

QFrame* new_row_frame() {
    auto* row = new QFrame;
    row->setObjectName(QStringLiteral("row"));
    row->setAttribute(Qt::WA_StyledBackground);
    return row;
}

SectionCard new_section_card(const QString& title) {
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("section"));
    frame->setAttribute(Qt::WA_StyledBackground);
    frame->setStyleSheet(QStringLiteral("QFrame#section { background: %1; border: 1px solid %2; "
                                        "border-radius: 12px; }")
                             .arg(QLatin1String(theme::PANEL), QLatin1String(theme::BORDER)));
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(16, 14, 16, 16);
    column->setSpacing(10);

    auto* heading = new QLabel(title.toUpper());
    heading->setObjectName(QStringLiteral("sectionTitle"));
    heading->setStyleSheet(QStringLiteral("color: %1; font-size: 11px; font-weight: 700;")
                               .arg(QLatin1String(theme::MUTED)));
    // Style sheets cannot space letters; the font can.
    QFont font = heading->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    heading->setFont(font);
    column->addWidget(heading);
    return {frame, column};
}

Prompts Prompts::qt_boxes() {
    Prompts prompts;
    prompts.ask = [](QWidget* parent, const QString& title, const QString& text) {
        return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    };
    prompts.inform = [](QWidget* parent, const QString& title, const QString& text) {
        QMessageBox::information(parent, title, text);
    };
    prompts.warn = [](QWidget* parent, const QString& title, const QString& text) {
        QMessageBox::warning(parent, title, text);
    };
    prompts.save_path = [](QWidget* parent, const QString& caption, const QString& suggested,
                           const QString& filter) {
        // A bare file name opens in the user's documents, not in the program's working folder
        // (on Windows often the install folder, where the console cannot write).
        const QString start =
            QDir::isRelativePath(suggested)
                ? QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                      .filePath(suggested)
                : suggested;
        return QFileDialog::getSaveFileName(parent, caption, start, filter);
    };
    return prompts;
}

RowList::RowList(QWidget* parent)
    : QWidget(parent)
    , list_(new QVBoxLayout) {
    const ScrollingColumn scrolling = new_scrolling_column();
    scrolling.column->setContentsMargins(0, 0, 0, 0);
    scrolling.column->setSpacing(0);
    list_->setSpacing(SPACING);
    scrolling.column->addLayout(list_);
    scrolling.column->addStretch(1);
    content_ = scrolling.area->widget();
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(scrolling.area);
}

void RowList::replace(const std::vector<std::pair<std::int64_t, QFrame*>>& rows) {
    content_->setUpdatesEnabled(false);
    for (const auto& [id, row] : rows_) {
        list_->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    rows_.clear();
    for (const auto& [id, row] : rows) {
        list_->addWidget(row);
        rows_[id] = row;
    }
    content_->setUpdatesEnabled(true);
}

std::vector<QFrame*> RowList::shown() const {
    std::vector<QFrame*> frames;
    for (int i = 0; i < list_->count(); ++i) {
        if (auto* frame = qobject_cast<QFrame*>(list_->itemAt(i)->widget()))
            frames.push_back(frame);
    }
    return frames;
}

bool run_or_warn(const Prompts& prompts, QWidget* page, const QString& title,
                 const std::function<void()>& command) {
    try {
        command();
        return true;
    } catch (const std::exception& error) {
        prompts.warn(page, title, QString::fromStdString(error.what()));
        return false;
    }
}

void _on_saved(HubGui& gui, SettingsPanel& page) {
    try {
        gui.save_settings(page.values(), page.new_password().toStdString());
    } catch (const std::exception& error) {
        page.save_failed(QString::fromStdString(error.what()));
        return;
    }
    page.password_input()->clear();
    try {
        if (gui.settings)
            page.set_values(gui.settings->get_all());
    } catch (const std::exception&) {
        // The save went through; the fields already hold what was stored.
    }
}

void _on_range(HubGui& gui, ReportsPanel& page, double start, double end) {
    std::optional<hub::Report> report;
    if (!run_or_warn(page.prompts(), &page, QStringLiteral("Report not loaded"),
                     [&] { report = gui.load_report(start, end); }))
        return;
    if (report)
        page.set_summary(*report);
}

void export_report(HubGui& gui, ReportsPanel& page, ReportFile file) {
    const bool csv = file == ReportFile::csv;
    const Prompts& prompts = page.prompts();
    if (!gui.last_report()) {
        prompts.warn(&page, QStringLiteral("Nothing to export"),
                     QStringLiteral("No report is loaded. Load one with \"Today\", \"This "
                                    "month\" or the dates and \"Show\" first, then export it."));
        return;
    }
    const std::string extension = csv ? "csv" : "pdf";
    const QString suggested = QString::fromStdString(
        gui.reports ? gui.reports->file_name_for(*gui.last_report(), extension)
                    : "report." + extension);
    const QString path = csv ? prompts.save_path(nullptr, QStringLiteral("Export CSV"), suggested,
                                                 QStringLiteral("CSV (*.csv)"))
                             : prompts.save_path(nullptr, QStringLiteral("Export PDF"), suggested,
                                                 QStringLiteral("PDF (*.pdf)"));
    if (path.isEmpty())
        return;
    try {
        if (csv)
            gui.export_report_csv(path.toStdString());
        else
            gui.export_report_pdf(path.toStdString());
    } catch (const std::exception& error) {
        prompts.warn(&page, QStringLiteral("Export failed"),
                     QStringLiteral("The report could not be saved.\n\n") +
                         QString::fromStdString(error.what()));
        return;
    }
    page.show_saved(path);
}

void connect_report_exports(HubGui& gui, ReportsPanel& page) {
    QObject::connect(&page, &ReportsPanel::export_csv_requested, &gui,
                     [&gui, &page] { export_report(gui, page, ReportFile::csv); });
    QObject::connect(&page, &ReportsPanel::export_pdf_requested, &gui,
                     [&gui, &page] { export_report(gui, page, ReportFile::pdf); });
}

} // namespace zentavo::ui
