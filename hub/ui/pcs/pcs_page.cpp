/*
 * Lists PCs and PC groups in tables and lets the operator change the selected one through two
 * forms, sending the requests as signals. set_rows brings the current data, puts retired PCs into
 * their own table and refreshes the rest. The selection lives in selected_ and selected_group_ as
 * ids, not rows: a click sets the id, and a refresh selects the row that now carries it. For the
 * PC form, loaded_ holds the stored values last seen, which tells a typed change from an untouched
 * box both when refreshing and when saving.
 */
#include "hub/ui/pcs/pcs_page.h"

#include "core/formatting.h"
#include "hub/common/clock.h"
#include "hub/store/database.h"
#include "hub/store/pc_label.h"
#include "hub/ui/pcs/unregistered_panel.h"
#include "hub/ui/shared/panels.h"
#include "hub/ui/shared/theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace zentavo::ui {

namespace {

constexpr int EDITOR_WIDTH = 380;
// The new-PC cards take at most this much of the page; more of them scroll.
constexpr int NEW_PCS_MAX_HEIGHT = 230;

// The values are column indexes and must keep the order of the headings passed to new_table in the
// constructor. NUMBER has to stay 0, because the first column also carries the PC's id.
enum PcColumn { NUMBER, NAME, HOST, MAC, GROUP, RATE, LAST_SEEN, CONNECTION };
enum GroupColumn { GROUP_NAME, GROUP_RATE, GROUP_PCS };

QString text_of(const std::string& text) {
    return QString::fromStdString(text);
}

// A missing name and an empty one count the same. An unregistered PC that has a name is shown by
// its label, not as "New PC".
QString label_of(const hub::PC& pc) {
    if (!pc.registered && !(pc.name && !pc.name->empty()))
        return QStringLiteral("New PC");
    return text_of(hub::pc_label(pc));
}

QString number_text(const hub::PC& pc) {
    return pc.pc_number ? QString::number(*pc.pc_number) : QStringLiteral("\u2014");
}

QString rate_text(std::int64_t rate_pkr) {
    return text_of(core::format_cost(double(rate_pkr))) + QStringLiteral(" / h");
}

QString group_rate_text(const std::optional<std::int64_t>& rate_pkr) {
    return rate_pkr ? rate_text(*rate_pkr) : QStringLiteral("Own rates");
}

QString when_text(double at) {
    return QDateTime::fromSecsSinceEpoch(qint64(at)).toString(QStringLiteral("d MMM yyyy HH:mm"));
}

QTableWidget* new_table(const QStringList& headings) {
    auto* table = new QTableWidget(0, int(headings.size()));
    table->setHorizontalHeaderLabels(headings);
    // One whole row at a time can be selected, so the handlers may take the row of the first
    // selected item as the selection. The cells cannot be edited; changes go through the forms
    // beside the tables.
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAlternatingRowColors(true);
    table->setShowGrid(false);
    table->setWordWrap(false);
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(34);
    table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    table->horizontalHeader()->setHighlightSections(false);
    return table;
}

// Sets one cell, touching it only when its text changed: the page is refreshed every second.
void set_cell(QTableWidget* table, int row, int column, const QString& text, std::int64_t id = 0) {
    QTableWidgetItem* item = table->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        table->setItem(row, column, item);
    }
    if (item->text() != text)
        item->setText(text);
    // Rows are reused by position, so the id has to follow the data: when the PC in row 0 goes
    // away, the next PC moves up and its id replaces the old one. Only column 0 carries it, which
    // is where id_of_row looks.
    if (column == 0 && item->data(Qt::UserRole).toLongLong() != id)
        item->setData(Qt::UserRole, qlonglong(id));
}

std::int64_t id_of_row(const QTableWidget* table, int row) {
    const QTableWidgetItem* item = table->item(row, 0);
    return item ? item->data(Qt::UserRole).toLongLong() : 0;
}

void select_row_of(QTableWidget* table, std::int64_t id) {
    // Blocking the table silences itemSelectionChanged, whose handler would refill the form and
    // wipe what is being typed. The view itself still shows the new selection. An id found in no
    // row clears the selection.
    const QSignalBlocker quiet(table);
    for (int row = 0; row < table->rowCount(); ++row) {
        if (id_of_row(table, row) == id) {
            table->selectRow(row);
            return;
        }
    }
    table->clearSelection();
}

QLabel* new_heading(const QString& text) {
    auto* heading = new QLabel(text);
    heading->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 700;"));
    return heading;
}

QLineEdit* new_box(const QString& placeholder, bool whole_number) {
    auto* box = new QLineEdit;
    box->setPlaceholderText(placeholder);
    // The validator belongs to the box. It lets through unfinished input such as an empty text or
    // a lone minus sign, so the handlers still parse the text before using it.
    if (whole_number)
        box->setValidator(new QIntValidator(box));
    return box;
}

QPushButton* new_button(const QString& text, const char* object_name = "") {
    auto* button = new QPushButton(text);
    button->setObjectName(QLatin1String(object_name));
    return button;
}

} // namespace

// Picks the first limit the age stays under and drops the fraction: 150 seconds give "2 min ago",
// 7300 give "2 h ago", and from 86400 on the date and time are shown. A connected PC shows "Now"
// whatever last_seen holds.
QString last_seen_text(bool connected, std::optional<double> last_seen, double now) {
    if (connected)
        return QStringLiteral("Now");
    if (!last_seen)
        return QStringLiteral("Not since start");
    // A time ahead of the clock counts as age 0 and so reads "Just now".
    const double ago = std::max(0.0, now - *last_seen);
    if (ago < 60)
        return QStringLiteral("Just now");
    if (ago < 3600)
        return QStringLiteral("%1 min ago").arg(qint64(ago / 60));
    if (ago < 86400)
        return QStringLiteral("%1 h ago").arg(qint64(ago / 3600));
    return when_text(*last_seen);
}

// Creates and arranges the widgets, then connects them, and fills them last, so the page is
// complete, with nothing selected, before the first set_rows. Widgets are created without a parent
// and get one from the layout they are placed in.
PcsPage::PcsPage(QWidget* parent, std::function<double()> now)
    : QWidget(parent)
    , now_(hub::clock_or_system(std::move(now)))
    , new_pcs_(new UnregisteredPanel)
    , table_(new_table({QStringLiteral("No."), QStringLiteral("Name"), QStringLiteral("Host name"),
                        QStringLiteral("MAC"), QStringLiteral("Group"), QStringLiteral("Rate"),
                        QStringLiteral("Last seen"), QStringLiteral("Connection")}))
    , retired_heading_(new_heading(QStringLiteral("Retired PCs")))
    , retired_table_(
          new_table({QStringLiteral("No."), QStringLiteral("Name"), QStringLiteral("Host name"),
                     QStringLiteral("MAC"), QStringLiteral("Retired")}))
    , show_retired_(new QCheckBox(QStringLiteral("Show retired PCs")))
    , group_wall_(new QCheckBox(QStringLiteral("Group the dashboard by PC group")))
    , editor_title_(new QLabel)
    , editor_detail_(new QLabel)
    , number_(new_box(QStringLiteral("No."), true))
    , name_(new_box(QStringLiteral("Name (e.g. Station 1)"), false))
    , rate_(new_box(QStringLiteral("Per hour"), true))
    , group_(new QComboBox)
    , save_(new_button(QStringLiteral("Save changes"), "primary"))
    , retire_(new_button(QStringLiteral("Retire PC\u2026"), "danger"))
    , groups_table_(
          new_table({QStringLiteral("Group"), QStringLiteral("Rate"), QStringLiteral("PCs")}))
    , group_name_(new_box(QStringLiteral("Group name (e.g. VIP)"), false))
    , group_rate_(new_box(QStringLiteral("Rate per hour (empty: own rates)"), true))
    , add_group_(new_button(QStringLiteral("Add group")))
    , save_group_(new_button(QStringLiteral("Save group"), "primary"))
    , remove_group_(new_button(QStringLiteral("Remove"), "danger")) {
    style_as_page(*this);
    setObjectName(QStringLiteral("panel"));
    table_->setObjectName(QStringLiteral("pcTable"));
    retired_table_->setObjectName(QStringLiteral("retiredTable"));
    groups_table_->setObjectName(QStringLiteral("groupTable"));
    show_retired_->setObjectName(QStringLiteral("showRetired"));
    group_wall_->setObjectName(QStringLiteral("groupWall"));
    editor_title_->setObjectName(QStringLiteral("editorTitle"));
    editor_title_->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 700;"));
    editor_detail_->setObjectName(QStringLiteral("editorDetail"));
    editor_detail_->setWordWrap(true);
    editor_detail_->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px;").arg(QLatin1String(theme::MUTED)));

    const std::pair<int, int> widths[] = {{NUMBER, 64},     {HOST, 170}, {MAC, 160},
                                          {GROUP, 130},     {RATE, 110}, {LAST_SEEN, 130},
                                          {CONNECTION, 100}};
    for (const auto& [column, width] : widths)
        table_->setColumnWidth(column, width);
    table_->horizontalHeader()->setSectionResizeMode(NAME, QHeaderView::Stretch);
    retired_table_->setColumnWidth(0, 64);
    retired_table_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    retired_table_->setColumnWidth(2, 170);
    retired_table_->setColumnWidth(3, 160);
    retired_table_->setColumnWidth(4, 170);
    retired_table_->setMaximumHeight(220);
    groups_table_->horizontalHeader()->setSectionResizeMode(GROUP_NAME, QHeaderView::Stretch);
    groups_table_->setColumnWidth(GROUP_RATE, 110);
    groups_table_->setColumnWidth(GROUP_PCS, 50);
    groups_table_->setMinimumHeight(150);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    new_pcs_->setMaximumHeight(NEW_PCS_MAX_HEIGHT);
    // With the Maximum policy the cards never get more height than they ask for, so the body
    // below, with stretch 1, takes the rest.
    new_pcs_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    outer->addWidget(new_pcs_);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(16, 4, 16, 16);
    body->setSpacing(16);
    outer->addLayout(body, 1);

    auto* listing = new QVBoxLayout;
    listing->setSpacing(10);
    auto* heading_row = new QHBoxLayout;
    heading_row->addWidget(new_heading(QStringLiteral("Gaming PCs")));
    heading_row->addStretch(1);
    heading_row->addWidget(group_wall_);
    heading_row->addSpacing(16);
    heading_row->addWidget(show_retired_);
    listing->addLayout(heading_row);
    listing->addWidget(table_, 1);
    listing->addWidget(retired_heading_);
    listing->addWidget(retired_table_);
    // toggled reports only changes, so the hidden start has to be set here to match the unticked
    // box.
    retired_heading_->hide();
    retired_table_->hide();
    body->addLayout(listing, 1);

    // The editors scroll on their own: on a laptop's screen the two cards are taller than the
    // page, and the PC table beside them keeps its place.
    const ScrollingColumn side_scroll = new_scrolling_column();
    QVBoxLayout* side = side_scroll.column;
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(16);
    const SectionCard editor = new_section_card(QStringLiteral("Selected PC"));
    editor.column->addWidget(editor_title_);
    editor.column->addWidget(editor_detail_);
    auto* form = new QFormLayout;
    form->setVerticalSpacing(8);
    form->setHorizontalSpacing(12);
    form->addRow(QStringLiteral("Number"), number_);
    form->addRow(QStringLiteral("Name"), name_);
    form->addRow(QStringLiteral("Rate"), rate_);
    form->addRow(QStringLiteral("Group"), group_);
    editor.column->addLayout(form);
    auto* editor_buttons = new QHBoxLayout;
    editor_buttons->addWidget(retire_);
    editor_buttons->addStretch(1);
    editor_buttons->addWidget(save_);
    editor.column->addLayout(editor_buttons);
    side->addWidget(editor.frame);

    const SectionCard groups = new_section_card(QStringLiteral("Groups"));
    groups.column->addWidget(groups_table_, 1);
    groups.column->addWidget(group_name_);
    groups.column->addWidget(group_rate_);
    auto* group_buttons = new QHBoxLayout;
    group_buttons->addWidget(add_group_);
    group_buttons->addStretch(1);
    group_buttons->addWidget(remove_group_);
    group_buttons->addWidget(save_group_);
    groups.column->addLayout(group_buttons);
    side->addWidget(groups.frame, 1);
    side_scroll.area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll bar's width is added so that the cards still have EDITOR_WIDTH when the bar
    // appears.
    side_scroll.area->setFixedWidth(EDITOR_WIDTH +
                                    side_scroll.area->verticalScrollBar()->sizeHint().width());
    body->addWidget(side_scroll.area);

    // Runs for a choice by the operator and for select_pc, but not for the page's own refresh,
    // which blocks the table's signals. selected_ is set before _fill_editor, which looks the PC
    // up through it and drops anything typed for the previous one.
    connect(table_, &QTableWidget::itemSelectionChanged, this, [this] {
        const QList<QTableWidgetItem*> chosen = table_->selectedItems();
        selected_ = chosen.isEmpty() ? std::nullopt
                                     : std::optional(id_of_row(table_, chosen.front()->row()));
        _fill_editor();
    });
    connect(groups_table_, &QTableWidget::itemSelectionChanged, this, [this] {
        const QList<QTableWidgetItem*> chosen = groups_table_->selectedItems();
        selected_group_ = chosen.isEmpty()
                              ? std::nullopt
                              : std::optional(id_of_row(groups_table_, chosen.front()->row()));
        _fill_group_editor();
    });
    connect(show_retired_, &QCheckBox::toggled, this, [this](bool shown) {
        retired_heading_->setVisible(shown);
        retired_table_->setVisible(shown);
    });
    connect(group_wall_, &QCheckBox::toggled, this, &PcsPage::wall_grouping_toggled);
    connect(save_, &QPushButton::clicked, this, &PcsPage::_on_save);
    connect(retire_, &QPushButton::clicked, this, &PcsPage::_on_retire);
    connect(add_group_, &QPushButton::clicked, this, &PcsPage::_on_add_group);
    connect(save_group_, &QPushButton::clicked, this, &PcsPage::_on_save_group);
    connect(remove_group_, &QPushButton::clicked, this, &PcsPage::_on_remove_group);
    // _fill_groups must come first: it puts "No group" at index 0 of the group box, which
    // _fill_editor then selects.
    _fill_groups({});
    _fill_editor();
    _fill_group_editor();
}

void PcsPage::set_prompts(Prompts prompts) {
    // Passed on before the move below; in the other order the panel would be handed what the move
    // left behind.
    new_pcs_->set_prompts(prompts);
    prompts_ = std::move(prompts);
}

void PcsPage::set_wall_grouped(bool grouped) {
    // Without the blocker, setting the box from code would send wall_grouping_toggled as if the
    // operator had clicked.
    const QSignalBlocker quiet(group_wall_);
    group_wall_->setChecked(grouped);
}

// The order matters. pcs_ is filled first because _fill_groups counts members from it; a lost
// selection is dropped before _fill_table selects rows; and the group box has its entries before
// the editor picks one. While the selected PC remains, unsaved typing survives, because
// _refresh_editor leaves edited boxes alone.
void PcsPage::set_rows(const std::vector<controllers::PcListing>& pcs,
                       const std::vector<hub::Group>& groups) {
    pcs_.clear();
    std::vector<controllers::PcListing> retired;
    for (const controllers::PcListing& row : pcs)
        (row.pc.retired_at ? retired : pcs_).push_back(row);
    const bool selection_gone =
        selected_ &&
        std::none_of(pcs_.begin(), pcs_.end(),
                     [this](const controllers::PcListing& row) { return row.pc.id == *selected_; });
    if (selection_gone)
        selected_.reset();
    _fill_groups(groups);
    _fill_table(pcs_);
    _fill_retired(retired);
    if (selection_gone)
        _fill_editor();
    else
        _refresh_editor();
}

// Returns false for an id the table does not hold, which includes retired PCs. Signals stay on, so
// selecting a row sets selected_ and fills the editor through the table's handler.
bool PcsPage::select_pc(std::int64_t pc_id) {
    for (int row = 0; row < table_->rowCount(); ++row) {
        if (id_of_row(table_, row) == pc_id) {
            table_->selectRow(row);
            return true;
        }
    }
    return false;
}

bool PcsPage::select_group(std::int64_t group_id) {
    for (int row = 0; row < groups_table_->rowCount(); ++row) {
        if (id_of_row(groups_table_, row) == group_id) {
            groups_table_->selectRow(row);
            return true;
        }
    }
    return false;
}

void PcsPage::_fill_table(const std::vector<controllers::PcListing>& pcs) {
    // Read once, so that all rows are measured against the same moment.
    const double now = now_();
    {
        // Removing the selected row moves Qt's selection to a neighbour; the page's own
        // selection decides what is selected instead.
        const QSignalBlocker quiet(table_);
        table_->setRowCount(int(pcs.size()));
    }
    for (int row = 0; row < int(pcs.size()); ++row) {
        const controllers::PcListing& listed = pcs[std::size_t(row)];
        const hub::PC& pc = listed.pc;
        set_cell(table_, row, NUMBER, number_text(pc), pc.id);
        set_cell(table_, row, NAME, pc.registered ? label_of(pc) : QStringLiteral("New PC"));
        set_cell(table_, row, HOST, text_of(pc.hostname));
        set_cell(table_, row, MAC, text_of(pc.mac));
        set_cell(table_, row, GROUP,
                 listed.group.empty() ? QStringLiteral("\u2014") : text_of(listed.group));
        set_cell(table_, row, RATE, rate_text(pc.default_rate_pkr));
        set_cell(table_, row, LAST_SEEN, last_seen_text(listed.connected, listed.last_seen, now));
        set_cell(table_, row, CONNECTION,
                 listed.connected ? QStringLiteral("Online") : QStringLiteral("Offline"));
        QTableWidgetItem* state = table_->item(row, CONNECTION);
        const QColor colour(listed.connected ? theme::GOOD : theme::MUTED);
        if (state->foreground().color() != colour)
            state->setForeground(colour);
    }
    // If PC 7 moves from row 2 to row 1, the selection moves with it, since the row is looked up
    // by id.
    if (selected_) {
        select_row_of(table_, *selected_);
    } else {
        const QSignalBlocker quiet(table_);
        table_->clearSelection();
    }
}

// Takes only PCs with retired_at set, as set_rows passes them, because the time is read without a
// check. No handler listens to this table's selection, so its signals are not blocked.
void PcsPage::_fill_retired(const std::vector<controllers::PcListing>& pcs) {
    retired_table_->setRowCount(int(pcs.size()));
    for (int row = 0; row < int(pcs.size()); ++row) {
        const hub::PC& pc = pcs[std::size_t(row)].pc;
        set_cell(retired_table_, row, 0, number_text(pc), pc.id);
        set_cell(retired_table_, row, 1, label_of(pc));
        set_cell(retired_table_, row, 2, text_of(pc.hostname));
        set_cell(retired_table_, row, 3, text_of(pc.mac));
        set_cell(retired_table_, row, 4, when_text(*pc.retired_at));
    }
    show_retired_->setText(QStringLiteral("Show retired PCs (%1)").arg(pcs.size()));
}

void PcsPage::_fill_groups(const std::vector<hub::Group>& groups) {
    groups_ = groups;
    groups_table_->setRowCount(int(groups.size()));
    for (int row = 0; row < int(groups.size()); ++row) {
        const hub::Group& group = groups[std::size_t(row)];
        // Counts from pcs_, so retired PCs are not members here. A PC without a group matches
        // none, as an empty optional equals no id.
        const auto members =
            std::count_if(pcs_.begin(), pcs_.end(), [&](const controllers::PcListing& pc) {
                return pc.pc.group_id == group.id;
            });
        set_cell(groups_table_, row, GROUP_NAME, text_of(group.name), group.id);
        set_cell(groups_table_, row, GROUP_RATE, group_rate_text(group.rate_pkr));
        set_cell(groups_table_, row, GROUP_PCS, QString::number(members));
    }
    // The group boxes are refilled here only when the selected group is gone, not on an ordinary
    // refresh.
    if (selected_group_ && std::none_of(groups.begin(), groups.end(), [this](const hub::Group& g) {
            return g.id == *selected_group_;
        })) {
        selected_group_.reset();
        _fill_group_editor();
    }
    if (selected_group_)
        select_row_of(groups_table_, *selected_group_);

    // The editor's choice of group follows the list; what it shows stays chosen.
    const QSignalBlocker quiet(group_);
    // On the first call the box has no entries and so no data; NONE then chooses "No group". The
    // choice is remembered by id, because clear discards it and a group's index can change. If
    // that group no longer exists, the choice falls back to "No group".
    const qlonglong shown =
        group_->currentData().isValid() ? group_->currentData().toLongLong() : qlonglong(NONE);
    group_->clear();
    group_->addItem(QStringLiteral("No group"), qlonglong(NONE));
    for (const hub::Group& group : groups)
        group_->addItem(text_of(group.name), qlonglong(group.id));
    const int index = group_->findData(shown);
    group_->setCurrentIndex(index < 0 ? 0 : index);
}

// The pointer leads into pcs_ and holds only until the next set_rows refills it. Null means that
// nothing is selected or that the id is not in the list.
const controllers::PcListing* PcsPage::_selected() const {
    if (!selected_)
        return nullptr;
    for (const controllers::PcListing& row : pcs_)
        if (row.pc.id == *selected_)
            return &row;
    return nullptr;
}

const hub::Group* PcsPage::_selected_group() const {
    if (!selected_group_)
        return nullptr;
    for (const hub::Group& group : groups_)
        if (group.id == *selected_group_)
            return &group;
    return nullptr;
}

// Switches the form to another PC, or to the empty, disabled state. Unlike _refresh_editor it
// discards what was typed.
void PcsPage::_fill_editor() {
    const controllers::PcListing* row = _selected();
    for (QWidget* field :
         std::initializer_list<QWidget*>{number_, name_, rate_, group_, save_, retire_})
        field->setEnabled(row != nullptr);
    if (!row) {
        editor_title_->setText(QStringLiteral("No PC selected"));
        editor_detail_->setText(QStringLiteral(
            "Pick a PC in the list to rename, renumber, price, group or retire it."));
        for (QLineEdit* box : {number_, name_, rate_})
            box->clear();
        group_->setCurrentIndex(0);
        return;
    }
    // With the loaded texts and the boxes both empty, _refresh_editor sees untouched boxes and
    // fills them. Text left over from the previous PC would look like typing and stay.
    loaded_ = {};
    number_->clear();
    name_->clear();
    rate_->clear();
    group_->setCurrentIndex(0);
    _refresh_editor();
}

void PcsPage::_refresh_editor() {
    const controllers::PcListing* row = _selected();
    if (!row)
        return;
    const hub::PC& pc = row->pc;
    editor_title_->setText(label_of(pc));
    editor_detail_->setText(
        (pc.hostname.empty() ? QString() : text_of(pc.hostname) + QStringLiteral("  \u00b7  ")) +
        text_of(pc.mac));
    // A missing number or name becomes an empty text, and no group becomes NONE, so stored and
    // typed values can be compared directly.
    const EditorValues stored{.number = pc.pc_number ? QString::number(*pc.pc_number) : QString(),
                              .name = pc.name ? text_of(*pc.name) : QString(),
                              .rate = QString::number(pc.default_rate_pkr),
                              .group = qlonglong(pc.group_id.value_or(NONE))};
    // A box still showing what was loaded is not being edited: it follows the store.
    const auto follow = [](QLineEdit* box, const QString& loaded, const QString& now) {
        // Setting the text again would move the cursor, so an unchanged value is left alone. With
        // 150 loaded and shown, a stored 200 replaces it; if the operator has typed 180, the box
        // keeps 180.
        if (box->text() == loaded && loaded != now)
            box->setText(now);
    };
    follow(number_, loaded_.number, stored.number);
    follow(name_, loaded_.name, stored.name);
    follow(rate_, loaded_.rate, stored.rate);
    if (group_->currentData().toLongLong() == loaded_.group) {
        const int index = group_->findData(stored.group);
        group_->setCurrentIndex(index < 0 ? 0 : index);
    }
    // Updated even for boxes that kept their typing, so saving compares with the latest stored
    // value: a typed 180 against 200, not against the 150 loaded before.
    loaded_ = stored;
}

// The rate box is empty both for a group whose PCs keep their own rates and when no group is
// selected. Add is not disabled here, since it uses the same two boxes for a new group.
void PcsPage::_fill_group_editor() {
    const hub::Group* group = _selected_group();
    save_group_->setEnabled(group != nullptr);
    remove_group_->setEnabled(group != nullptr);
    group_name_->setText(group ? text_of(group->name) : QString());
    group_rate_->setText(group && group->rate_pkr ? QString::number(*group->rate_pkr) : QString());
}

// Collects the changes and sends them in one signal, so a refused number or rate stops the save
// before anything goes out. If only the rate of a registered PC went from 150 to 180, the edit
// carries rate_pkr 180 and nothing else. With no change at all the signal is still sent.
void PcsPage::_on_save() {
    const controllers::PcListing* row = _selected();
    if (!row)
        return;
    const QString title = QStringLiteral("PC not changed");
    // Only what the operator changed: a box still showing the stored value writes nothing.
    controllers::PcEdit changes;
    // An unregistered PC sends its number and name even when the boxes were not touched.
    if (number_->text() != loaded_.number || !row->pc.registered) {
        if (const std::optional<QString> refusal = number_refusal(number_->text())) {
            prompts_.warn(this, title, *refusal);
            return;
        }
        // Relies on number_refusal turning down every text that typed_number cannot read.
        changes.number = *typed_number(number_->text());
    }
    if (rate_->text() != loaded_.rate) {
        if (rate_->text().trimmed().isEmpty() || !typed_number(rate_->text())) {
            prompts_.warn(
                this, title,
                QStringLiteral("The rate box holds no whole number, so nothing was changed. "
                               "Type the PC's rate per hour (for example 150)."));
            return;
        }
        changes.rate_pkr = *typed_number(rate_->text());
    }
    if (name_->text() != loaded_.name || !row->pc.registered)
        changes.name = name_->text().toStdString();
    if (const qlonglong group = group_->currentData().toLongLong(); group != loaded_.group)
        changes.group_id = group == NONE ? std::nullopt : std::optional<std::int64_t>(group);
    // The boxes are not reset here. Once set_rows brings the saved values, they equal loaded_ and
    // follow the store again.
    emit save_requested(row->pc.id, changes);
}

// Sends the request only after a yes. The table itself is not changed here; that is left to the
// next set_rows.
void PcsPage::_on_retire() {
    const controllers::PcListing* row = _selected();
    if (!row)
        return;
    const QString label = label_of(row->pc);
    if (prompts_.ask(this, QStringLiteral("Retire PC"),
                     QStringLiteral("Retire %1?\n\nIt leaves the dashboard and the counts; its "
                                    "sessions stay in every report. If its agent connects again, "
                                    "it comes back as a new PC.")
                         .arg(label)))
        emit retire_requested(row->pc.id);
}

// Has three outcomes: NONE for an empty box, the number typed, or no value after a warning has
// been shown. The callers test whether there is a value, so NONE passes and goes out with the
// signal.
std::optional<std::int64_t> PcsPage::_typed_group_rate() {
    const QString text = group_rate_->text().trimmed();
    if (text.isEmpty())
        return NONE;
    if (const std::optional<std::int64_t> rate = typed_number(text))
        return rate;
    prompts_.warn(this, QStringLiteral("Group not changed"),
                  QStringLiteral("\"%1\" is not a rate. Type a whole number per hour, or leave the "
                                 "box empty for PCs that keep their own rates.")
                      .arg(text));
    return std::nullopt;
}

// Reads the same boxes as saving does, so with a group selected its name and rate are sent for the
// new group unless they were changed. The name is trimmed, and an empty one is passed on as well.
void PcsPage::_on_add_group() {
    if (const std::optional<std::int64_t> rate = _typed_group_rate())
        emit add_group_requested(group_name_->text().trimmed(), *rate);
}

void PcsPage::_on_save_group() {
    const hub::Group* group = _selected_group();
    if (!group)
        return;
    // Name and rate both go out whether or not they changed, unlike _on_save, which sends
    // differences.
    if (const std::optional<std::int64_t> rate = _typed_group_rate())
        emit save_group_requested(group->id, group_name_->text().trimmed(), *rate);
}

void PcsPage::_on_remove_group() {
    const hub::Group* group = _selected_group();
    if (!group)
        return;
    if (prompts_.ask(this, QStringLiteral("Remove group"),
                     QStringLiteral("Remove the group \"%1\"? Its PCs stay, in no group, at the "
                                    "rates they have now.")
                         .arg(text_of(group->name))))
        emit remove_group_requested(group->id);
}

} // namespace zentavo::ui
