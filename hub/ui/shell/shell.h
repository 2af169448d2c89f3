#pragma once

#include "hub/viewmodel/model.h"

#include <QFrame>
#include <QString>
#include <map>
#include <string>
#include <vector>

class QListWidget;
class QStackedWidget;

namespace zentavo::ui {

class FittedLabel;

// One entry of the shell's page table: the sidebar shows the icon and the title, the stack
// the page.
struct ShellPage {
    QString icon;
    QString title;
    QWidget* page = nullptr;
};

// One live figure in the header: a value over a caption in capitals. The card asks for 128
// pixels, or more when its whole figure needs them; where the header has less room the figure's
// font shrinks instead, so no digit is ever cut.
class KpiCard : public QFrame {
public:
    static constexpr int PREFERRED_WIDTH = 128;

    KpiCard(const QString& caption, const char* accent, QWidget* parent = nullptr);

    QSize sizeHint() const override;

    void set_value(const QString& text);
    QString value() const;
    const FittedLabel& value_label() const { return *value_; }

private:
    FittedLabel* value_;
    QString shown_;
};

// The console window's central widget: a branded header with five KPI cards, the sidebar of
// pages on the left and the pages in a stack on the right. Two alert cards, the sessions whose
// connection is lost and the tiles that cannot be priced, join the header while they count any.
class HubShell : public QWidget {
    Q_OBJECT

public:
    explicit HubShell(const std::vector<ShellPage>& pages, QWidget* parent = nullptr);

    // Writes the header figures; cards whose text did not change are left alone.
    void set_kpis(const viewmodel::KpiSummary& summary);
    // Selects the sidebar row of that index, which shows its page.
    void set_current(int index);
    // Shows the count after the sidebar entry of that page, "Requests (2)"; 0 shows none.
    void set_page_count(QWidget* page, int count);
    // Puts a strip across the window under the header (the store's banner); the shell owns it.
    void set_banner(QWidget* banner);

    QListWidget* sidebar() const { return sidebar_; }
    QStackedWidget* stack() const { return stack_; }
    // The card of "online", "active", "warning", "locked", "connection_lost", "errors" or
    // "revenue".
    const KpiCard& kpi(const std::string& key) const { return *kpis_.at(key); }

private:
    QWidget* _build_header();

    QListWidget* sidebar_;
    QStackedWidget* stack_;
    std::map<std::string, KpiCard*> kpis_;
};

// The shell's own style sheet: the header, brand and KPI cards.
QString shell_qss();

} // namespace zentavo::ui
