/*
 * Supplies building blocks for pages: a page style, a scrolling column, a row frame, replaceable
 * dialogs and a list of rows keyed by id. RowList places its rows in a scrolling column; its
 * layout keeps their order while the rows_ map finds them by id.
 */
#include "hub/ui/panels.h"

#include "hub/ui/theme.h"

#include <QFileDialog>
#include <QFrame>
#include <QMessageBox>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zentavo::ui {

void style_as_page(QWidget& page) {
    page.setObjectName(QStringLiteral("panel"));
    // A subclass of QWidget paints no style sheet background without this attribute.
    page.setAttribute(Qt::WA_StyledBackground);
    page.setStyleSheet(theme::panel_qss());
}

ScrollingColumn new_scrolling_column() {
    auto* area = new QScrollArea;
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("panel"));
    content->setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(content);
    // The layout is in place before setWidget, as QScrollArea requires; the area then owns the
    // content.
    area->setWidget(content);
    return {area, column};
}

QFrame* new_row_frame() {
    auto* row = new QFrame;
    row->setObjectName(QStringLiteral("row"));
    row->setAttribute(Qt::WA_StyledBackground);
    return row;
}

Prompts Prompts::qt_boxes() {
    Prompts prompts;
    prompts.ask = [](QWidget* parent, const QString& title, const QString& text) {
        // Closing the box without an answer counts as a no.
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
        return QFileDialog::getSaveFileName(parent, caption, suggested, filter);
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
    // The stretch sits outside list_, so a few rows stay at the top and list_ holds nothing but
    // rows.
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
        // A row may be replaced from a click on its own button, so it is deleted only once control
        // is back in the event loop; hiding it keeps it out of sight until then.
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
    // Read from the layout, because rows_ is ordered by id.
    for (int i = 0; i < list_->count(); ++i) {
        if (auto* frame = qobject_cast<QFrame*>(list_->itemAt(i)->widget()))
            frames.push_back(frame);
    }
    return frames;
}

} // namespace zentavo::ui
