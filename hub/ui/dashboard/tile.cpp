#include "hub/ui/dashboard/tile.h"

#include "core/constants.h"
#include "core/formatting.h"
#include "hub/store/pc_label.h"
#include "hub/ui/shared/fitted_label.h"
#include "hub/ui/shared/money_text.h"
#include "hub/ui/shared/theme.h"

#include <QCursor>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QStringList>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace zentavo::ui {

namespace {

bool is_running(const std::string& status) {
    return status == "active" || status == "warning" || status == "locked";
}

// The number first, so that an elided name never hides it: the counter finds a PC by number.
QString title_of(const viewmodel::TileState& state) {
    const bool named = state.name && !state.name->empty();
    if (!state.pc_number && !named)
        return QStringLiteral("Unassigned");
    if (state.pc_number && named)
        return QStringLiteral("PC %1 \u00b7 %2")
            .arg(*state.pc_number)
            .arg(QString::fromStdString(*state.name));
    return QString::fromStdString(hub::pc_label(state.pc_id, state.pc_number, state.name));
}

// What the open session was sold as: "Rate · Rs 100/hr", "Package · Evening 2h",
// "Prepaid · Rs 150"; empty without a session.
QString terms_of(const viewmodel::TileState& state) {
    const QString dot = QStringLiteral(" \u00b7 ");
    if (state.mode == core::MODE_RATE)
        return QStringLiteral("Rate") + dot + money_text(state.rate_pkr) + QStringLiteral("/hr");
    if (state.mode == core::MODE_PACKAGE)
        return state.package_name
                   ? QStringLiteral("Package") + dot + QString::fromStdString(*state.package_name)
                   : QStringLiteral("Package");
    if (state.mode == core::MODE_PREPAID)
        return QStringLiteral("Prepaid") + dot + money_text(state.prepaid_pkr.value_or(0));
    return {};
}

// The mark of a waiting extension request, with the minutes asked; empty without one.
QString request_of(const viewmodel::TileState& state) {
    if (!state.request_minutes)
        return {};
    return QStringLiteral("Asks +%1 min").arg(*state.request_minutes);
}

// "idle" -> "Idle": the caption of a PC with no session.
QString capitalised(const std::string& status) {
    const QString word = QString::fromStdString(status);
    return word.left(1).toUpper() + word.mid(1).toLower();
}

const char* countdown_color(const std::string& status) {
    if (status == "warning")
        return theme::WARNING;
    if (status == "locked")
        return theme::DANGER;
    if (status == "active")
        return theme::TEXT;
    return theme::TEXT_FAINT;
}

QString pill_style(const QString& color) {
    return QStringLiteral("color: %1; border: 1px solid %1; border-radius: 9px; padding: 2px 9px; "
                          "font-size: 9px; font-weight: 700; background: transparent;")
        .arg(color);
}

QString bar_style(const QString& color) {
    return QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 3px; }\n"
                          "QProgressBar::chunk { background: %2; border-radius: 3px; }")
        .arg(QLatin1String(theme::SURFACE_2), color);
}

QString color_style(const QString& color) {
    return QStringLiteral("color: %1;").arg(color);
}

// Progress clamped to 0..1 and scaled to the bar's 0..1000 range; NaN counts as no progress.
int bar_value(double progress) {
    if (!(progress > 0.0))
        return 0;
    return int(std::min(progress, 1.0) * 1000.0);
}

// The smallest a tile's figures shrink to before they would be unreadable.
constexpr int SMALLEST_PX = 8;

// One remark under the bar, with the colour that marks it.
struct Remark {
    QString text;
    const char* color;
};

// What the tile says beyond its status, most serious first: why it cannot be priced, a lost
// agent, an operator's lock, a used-up allowance.
std::vector<Remark> remarks_of(const viewmodel::TileState& state) {
    std::vector<Remark> remarks;
    if (!state.error.empty())
        remarks.push_back({QString::fromStdString(state.error), theme::FAULT});
    if (state.connection_lost)
        remarks.push_back({QStringLiteral("Connection lost"), theme::DANGER});
    // Without a session every PC is locked, so an operator's lock only says something during one.
    if (state.operator_locked && is_running(state.status))
        remarks.push_back({QStringLiteral("Locked by operator"), theme::DANGER});
    if (state.time_up)
        remarks.push_back({QStringLiteral("Time up"), theme::WARNING});
    return remarks;
}

} // namespace

PcTile::Look PcTile::look_of(const viewmodel::TileState& state) {
    const bool faulty = !state.error.empty();
    const std::vector<Remark> remarks = remarks_of(state);
    QStringList texts;
    for (const Remark& remark : remarks)
        texts << remark.text;
    QStringList details = texts;
    if (state.request_minutes)
        details
            << QStringLiteral("The customer asks for %1 more minutes").arg(*state.request_minutes);
    return {
        .pill = faulty ? QStringLiteral("ERROR") : QString::fromStdString(state.status).toUpper(),
        .color = faulty ? QString(theme::FAULT) : theme::status_color(state.status),
        .countdown_color = countdown_color(state.status),
        .running = is_running(state.status),
        .caption = is_running(state.status) ? QString() : capitalised(state.status),
        .remark = texts.join(QStringLiteral(" · ")),
        .remark_color = remarks.empty() ? theme::MUTED : remarks.front().color,
        .request = request_of(state),
        .details = details.join('\n'),
    };
}

PcTile::PcTile(QWidget* parent)
    : QFrame(parent)
    , number_(
          new FittedLabel(theme::TILE_TITLE_PX, SMALLEST_PX, nullptr, FittedLabel::Overflow::elide))
    , pill_(new QLabel)
    , time_(new FittedLabel(theme::TILE_TIME_PX, SMALLEST_PX))
    , bar_(new QProgressBar)
    , remark_(new FittedLabel(theme::TILE_CAPTION_PX, SMALLEST_PX, nullptr,
                              FittedLabel::Overflow::elide))
    , cost_(new FittedLabel(theme::TILE_COST_PX, SMALLEST_PX))
    , caption_(new FittedLabel(theme::TILE_CAPTION_PX, SMALLEST_PX))
    , terms_(new FittedLabel(theme::TILE_CAPTION_PX, SMALLEST_PX, nullptr,
                             FittedLabel::Overflow::elide))
    , request_(new QLabel) {
    setObjectName(QStringLiteral("tile"));
    setStyleSheet(theme::tile_qss());
    setFixedSize(WIDTH, HEIGHT);
    setCursor(Qt::PointingHandCursor);

    number_->setObjectName(QStringLiteral("number"));
    number_->set_fitted_text(QStringLiteral("PC"));
    pill_->setObjectName(QStringLiteral("pill"));
    time_->setObjectName(QStringLiteral("time"));
    bar_->setObjectName(QStringLiteral("tilebar"));
    remark_->setObjectName(QStringLiteral("remark"));
    cost_->setObjectName(QStringLiteral("cost"));
    caption_->setObjectName(QStringLiteral("caption"));
    terms_->setObjectName(QStringLiteral("terms"));
    terms_->set_style(color_style(theme::MUTED));
    // Kept in place while empty, so that the countdown stays put as sessions start and end.
    terms_->setMinimumHeight(terms_->fontMetrics().height());
    request_->setObjectName(QStringLiteral("request"));
    request_->setStyleSheet(
        QStringLiteral("color: %1; background: %2; border-radius: 9px; padding: 2px 8px; "
                       "font-size: 10px; font-weight: 700;")
            .arg(QLatin1String(theme::ACCENT_INK), QLatin1String(theme::ACCENT)));
    request_->setMinimumHeight(18);
    request_->hide();
    time_->set_fitted_text(QStringLiteral("--:--"));
    // Qt drops rounded corners whose radius does not fit, so keep the pill tall enough for 9px.
    pill_->setMinimumHeight(18);
    bar_->setRange(0, 1000);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(6);
    remark_->hide();

    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    // The title takes all the room the pill leaves, so a new title fits at once.
    top->addWidget(number_, 1);
    top->addWidget(pill_);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(cost_);
    bottom->addStretch();
    bottom->addWidget(caption_);
    bottom->addWidget(request_);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(6);
    column->addLayout(top);
    column->addWidget(terms_);
    column->addWidget(time_);
    column->addWidget(bar_);
    column->addWidget(remark_);
    column->addStretch();
    column->addLayout(bottom);
}

void PcTile::update_state(const viewmodel::TileState& state) {
    pc_id_ = state.pc_id;
    number_->set_fitted_text(title_of(state));
    terms_->set_fitted_text(terms_of(state));
    const Look look = look_of(state);
    if (look_ != look)
        _apply_look(look);

    if (look.running) {
        time_->set_fitted_text(QString::fromStdString(core::format_time(state.remaining_seconds)));
        cost_->set_fitted_text(
            state.error.empty() ? QString::fromStdString(core::format_cost(double(state.cost_pkr)))
                                : QStringLiteral("Cannot price"));
        bar_->setValue(bar_value(state.progress));
    } else {
        time_->set_fitted_text(QStringLiteral("--:--"));
        cost_->set_fitted_text(QString());
    }
}

void PcTile::_apply_look(const Look& look) {
    look_ = look;
    pill_->setText(look.pill);
    pill_->setStyleSheet(pill_style(look.color));
    time_->set_style(color_style(look.countdown_color));
    caption_->set_fitted_text(look.caption);
    if (look.running)
        bar_->setStyleSheet(bar_style(look.color));
    bar_->setVisible(look.running);
    remark_->set_fitted_text(look.remark);
    remark_->set_style(color_style(look.remark_color));
    remark_->setVisible(!look.remark.isEmpty());
    request_->setText(look.request);
    request_->setVisible(!look.request.isEmpty());
    cost_->set_style(look.color == theme::FAULT ? color_style(theme::FAULT) : QString());
    setToolTip(look.details);
}

void PcTile::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const QPointer<PcTile> alive(this);
        emit clicked(pc_id_);
        // A refresh during the menu may have removed the tile.
        if (!alive)
            return;
        // The menu or dialog the click opened took the pointer: the tile saw no leave when it
        // went elsewhere.
        _forget_hover_unless_under_pointer();
    }
    QFrame::mousePressEvent(event);
}

void PcTile::enterEvent(QEnterEvent* event) {
    // Once a menu opened by a click has closed, Qt enters the tile again at the click's place,
    // wherever the pointer is by then: the pointer has the last word.
    _forget_hover_unless_under_pointer();
    QFrame::enterEvent(event);
}

void PcTile::_forget_hover_unless_under_pointer() {
    if (underMouse() && !rect().contains(mapFromGlobal(QCursor::pos()))) {
        setAttribute(Qt::WA_UnderMouse, false);
        update();
    }
}

} // namespace zentavo::ui
