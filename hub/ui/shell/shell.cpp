/*
 * Builds the console's main widget and keeps its header, sidebar and page stack in step. The
 * constructor lays out the header first, then fills the sidebar and the stack from one page table,
 * so a row and its page share an index, and page changes run from the sidebar's row signal to the
 * stack. Header figures arrive through set_kpis, which finds each card by its key in kpis_; that
 * map is filled while the header is built, from the table of card specs.
 */
#include "hub/ui/shell/shell.h"

#include "core/formatting.h"
#include "hub/ui/shared/fitted_label.h"
#include "hub/ui/shared/theme.h"
#include "hub/ui/shell/app_icon.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace zentavo::ui {

namespace {

// One header card as data: the key it is stored under in kpis_, its caption and the colour of its
// figure.
struct KpiSpec {
    const char* key;
    const char* caption;
    const char* accent;
    bool alert = false; // shown only while its count is above 0
};

// The figure's size in the shell sheet, and the least it may shrink to.
constexpr int KPI_VALUE_PX = 22;
constexpr int KPI_VALUE_SMALLEST_PX = 11;

// The order here is the order of the cards from left to right. set_kpis looks the same keys up
// with at(), which throws on a missing one, so a key renamed or removed here must change there
// too.
constexpr KpiSpec KPI_CARDS[] = {
    {"online", "PCs Online", theme::TEXT},
    {"active", "Active", theme::SELECT},
    {"warning", "Ending Soon", theme::WARNING},
    {"locked", "Locked", theme::DANGER},
    {"connection_lost", "Connection Lost", theme::DANGER, true},
    {"errors", "Cannot Price", theme::FAULT, true},
    {"revenue", "In Progress", theme::SELECT},
};

// The sidebar's icon column: each glyph is drawn centred in a box of the same size, so that the
// titles start at one place whatever each glyph's own width. The box is wider than the glyph by
// the gap before the title.
constexpr int SIDEBAR_GLYPH_PX = 16;
// The glyph is centred in a square as wide as this box is high, so 30 by 20 leaves 10 pixels free
// on the right as the gap before the title.
constexpr QSize SIDEBAR_ICON_SIZE(30, 20);

// The glyph in the item's text colour: muted, and white on the selected item.
QIcon sidebar_icon(const QString& glyph) {
    QIcon icon;
    const qreal scale = qGuiApp->devicePixelRatio();
    for (const auto& [mode, color] :
         {std::pair{QIcon::Normal, theme::MUTED}, std::pair{QIcon::Selected, theme::SELECT_INK}}) {
        // The picture is made in device pixels but drawn on in logical ones: at a ratio of 2 it
        // holds 60 by 40 pixels, and setting the ratio below lets the font size and the rectangle
        // stay in the 30 by 20 measure while the glyph comes out sharp.
        QPixmap picture(SIDEBAR_ICON_SIZE * scale);
        picture.setDevicePixelRatio(scale);
        // A new pixmap's contents are undefined until filled, and the row's own background has to
        // show through.
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        QFont font = painter.font();
        font.setPixelSize(SIDEBAR_GLYPH_PX);
        painter.setFont(font);
        painter.setPen(QColor(QLatin1String(color)));
        painter.drawText(QRect(0, 0, SIDEBAR_ICON_SIZE.height(), SIDEBAR_ICON_SIZE.height()),
                         Qt::AlignCenter, glyph);
        // Ends the painting before the icon takes the picture, so that no painter is still active
        // on it.
        painter.end();
        icon.addPixmap(picture, mode);
    }
    return icon;
}

// The size is fixed even when the icon yields no picture, so the brand text beside it stays where
// it is.
QLabel* brand_logo(QWidget* parent) {
    auto* logo = new QLabel(parent);
    const QPixmap picture = application_icon().pixmap(34, 34);
    if (!picture.isNull())
        logo->setPixmap(picture);
    logo->setFixedSize(34, 34);
    return logo;
}

} // namespace

// The first arg call fills %1 to %6 together; the second fills the lowest marker left, which is
// %7, giving "font-size: 22px". A new colour therefore needs both its marker and its place in the
// first call kept in step, and %7 moved up.
QString shell_qss() {
    return QStringLiteral(
               "QWidget#shell { background: %1; }\n"
               "QFrame#header { background: %2; border-bottom: 1px solid %3; }\n"
               "QLabel#brandWord { font-size: 18px; font-weight: 800; color: %4; "
               "letter-spacing: 0.5px; }\n"
               "QLabel#brandSub { font-size: 11px; font-weight: 600; color: %5; "
               "letter-spacing: 2px; }\n"
               "QFrame#kpiCard { background: %6; border: 1px solid %3; border-radius: 12px; }\n"
               "QLabel#kpiValue { font-size: %7px; font-weight: 800; color: %4; }\n"
               "QLabel#kpiCaption { font-size: 10px; font-weight: 700; color: %5; "
               "letter-spacing: 1.5px; }\n")
        .arg(QLatin1String(theme::BG), QLatin1String(theme::BG_ELEV), QLatin1String(theme::BORDER),
             QLatin1String(theme::TEXT), QLatin1String(theme::MUTED), QLatin1String(theme::SURFACE))
        .arg(KPI_VALUE_PX);
}

// The label is given the same "0" that shown_ starts with. set_value compares against shown_
// alone, so the two must agree from the start, or a first figure of "0" would be skipped while the
// label showed something else.
KpiCard::KpiCard(const QString& caption, const char* accent, QWidget* parent)
    : QFrame(parent)
    , value_(new FittedLabel(KPI_VALUE_PX, KPI_VALUE_SMALLEST_PX, this))
    , shown_("0") {
    setObjectName("kpiCard");
    setAttribute(Qt::WA_StyledBackground, true);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(14, 10, 14, 10);
    box->setSpacing(2);
    value_->setObjectName("kpiValue");
    value_->set_style(QStringLiteral("color: %1;").arg(QLatin1String(accent)));
    value_->set_fitted_text(shown_);
    auto* caption_label = new QLabel(caption.toUpper(), this);
    caption_label->setObjectName("kpiCaption");
    box->addWidget(value_);
    box->addWidget(caption_label);
}

void KpiCard::set_value(const QString& text) {
    // Called every second: an unchanged figure costs no relayout.
    if (text == shown_)
        return;
    shown_ = text;
    value_->set_fitted_text(text);
}

// Raises a narrow hint to the preferred width and leaves a wide one: 90 becomes 128, while 160
// stays 160. It is only a hint, so the layout may still give the card less.
QSize KpiCard::sizeHint() const {
    QSize hint = QFrame::sizeHint();
    hint.setWidth(std::max(hint.width(), PREFERRED_WIDTH));
    return hint;
}

QString KpiCard::value() const {
    return shown_;
}

HubShell::HubShell(const std::vector<ShellPage>& pages, QWidget* parent)
    : QWidget(parent)
    , sidebar_(new QListWidget(this))
    , stack_(new QStackedWidget(this)) {
    setObjectName("shell");
    // A QWidget subclass does not paint the background its style sheet sets unless this attribute
    // is on.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(shell_qss());

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The header must go in first: set_banner counts on it being at index 0 of this column.
    column->addWidget(_build_header());

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    sidebar_->setObjectName("Sidebar");
    sidebar_->setFixedWidth(196);
    sidebar_->setIconSize(SIDEBAR_ICON_SIZE);
    body->addWidget(sidebar_);
    body->addWidget(stack_, 1);
    column->addLayout(body, 1);

    // Both lists are appended to in the same pass, which is what makes the row number usable as
    // the stack index. Adding a row or a page to one of them alone would shift the pairing that
    // the signal below and set_page_count depend on.
    for (const ShellPage& entry : pages) {
        sidebar_->addItem(new QListWidgetItem(sidebar_icon(entry.icon), entry.title));
        stack_->addWidget(entry.page);
    }
    connect(sidebar_, &QListWidget::currentRowChanged, stack_, &QStackedWidget::setCurrentIndex);
    if (!pages.empty())
        sidebar_->setCurrentRow(0);
}

void HubShell::set_page_count(QWidget* page, int count) {
    // A page that is not in the stack has index -1, for which the list returns null, so an unknown
    // page is ignored.
    QListWidgetItem* entry = sidebar_->item(stack_->indexOf(page));
    if (!entry)
        return;
    // The entry's own text is kept the first time, so that a count always replaces the last.
    if (!entry->data(Qt::UserRole).isValid())
        entry->setData(Qt::UserRole, entry->text());
    const QString title = entry->data(Qt::UserRole).toString();
    entry->setText(count > 0 ? QStringLiteral("%1 (%2)").arg(title).arg(count) : title);
}

void HubShell::set_banner(QWidget* banner) {
    // Index 1 lies between the header and the body. A second banner would go in above the first,
    // which stays in place. The cast holds because the constructor installs a QVBoxLayout.
    static_cast<QVBoxLayout*>(layout())->insertWidget(1, banner);
}

QWidget* HubShell::_build_header() {
    auto* header = new QFrame(this);
    header->setObjectName("header");
    header->setAttribute(Qt::WA_StyledBackground, true);
    header->setFixedHeight(76);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(20, 12, 20, 12);
    row->setSpacing(14);

    row->addWidget(brand_logo(header));
    auto* brand = new QVBoxLayout;
    brand->setSpacing(0);
    auto* word = new QLabel(header);
    word->setObjectName("brandWord");
    word->setTextFormat(Qt::RichText);
    word->setText(QStringLiteral("Zentavo<span style=\"color: %1;\">HQ</span>")
                      .arg(QLatin1String(theme::ACCENT)));
    auto* subtitle = new QLabel("OPERATOR CONSOLE", header);
    subtitle->setObjectName("brandSub");
    brand->addWidget(word);
    brand->addWidget(subtitle);
    row->addLayout(brand);
    row->addStretch(1);

    for (const KpiSpec& kpi : KPI_CARDS) {
        auto* card = new KpiCard(kpi.caption, kpi.accent, header);
        // Alert cards start hidden, so they do not flash up before the first set_kpis call.
        card->setVisible(!kpi.alert);
        kpis_.emplace(kpi.key, card);
        row->addWidget(card);
    }
    return header;
}

// Ordinary cards only get new text; the two alert cards also appear and disappear with their
// counts. With 3 of 10 PCs online the first card reads "3/10".
void HubShell::set_kpis(const viewmodel::KpiSummary& summary) {
    kpis_.at("online")->set_value(QStringLiteral("%1/%2").arg(summary.online).arg(summary.total));
    kpis_.at("active")->set_value(QString::number(summary.active));
    kpis_.at("warning")->set_value(QString::number(summary.warning));
    kpis_.at("locked")->set_value(QString::number(summary.locked));
    const std::pair<const char*, int> alerts[] = {{"connection_lost", summary.connection_lost},
                                                  {"errors", summary.errors}};
    for (const auto& [key, count] : alerts) {
        KpiCard* card = kpis_.at(key);
        card->set_value(QString::number(count));
        card->setVisible(count > 0);
    }
    kpis_.at("revenue")->set_value(
        QString::fromStdString(core::format_cost(static_cast<double>(summary.in_progress_pkr))));
}

void HubShell::set_current(int index) {
    // Goes through the sidebar, not the stack, so that the highlighted row and the page change
    // together.
    sidebar_->setCurrentRow(index);
}

} // namespace zentavo::ui
