#include "hub/ui/shell/main_window.h"

#include "core/version.h"
#include "hub/ui/shared/fitted_label.h"
#include "hub/ui/shared/theme.h"
#include "hub/ui/shell/app_icon.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSettings>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QUrl>
#include <optional>

namespace zentavo::ui {

namespace {

constexpr const char* APP_TITLE = "ZentavoHQ Server";
// The status line's text size (the console's own), and the least it shrinks to.
constexpr int STATUS_PX = 13;
constexpr int STATUS_SMALLEST_PX = 9;
// Long enough to read a notice that names a few PCs.
constexpr int NOTICE_MS = 8000;
constexpr const char* GEOMETRY_KEY = "window/geometry";

// A callable that may be empty, as a slot.
auto call_if_set(const std::function<void()>& action) {
    return [action] {
        if (action)
            action();
    };
}

// The quit question's first sentence; none is a count the store could not give.
QString running_sessions_text(std::optional<int> running) {
    if (!running)
        return QStringLiteral("Sessions may be running.");
    if (*running == 1)
        return QStringLiteral("1 session is running.");
    return QStringLiteral("%1 sessions are running.").arg(*running);
}

bool wants_tray(HubMainWindow::Tray tray) {
    switch (tray) {
    case HubMainWindow::Tray::present:
        return true;
    case HubMainWindow::Tray::absent:
        return false;
    case HubMainWindow::Tray::system:
        break;
    }
    return QSystemTrayIcon::isSystemTrayAvailable();
}

} // namespace

HubMainWindow::HubMainWindow(QWidget* central, std::function<void()> on_check_updates,
                             std::function<void()> on_quit, QWidget* parent, Tray tray)
    : QMainWindow(parent)
    , on_check_updates_(std::move(on_check_updates))
    , on_quit_(std::move(on_quit)) {
    setWindowTitle(QStringLiteral("%1 %2").arg(APP_TITLE, core::VERSION));
    setWindowIcon(application_icon());
    setCentralWidget(central);
    setStyleSheet(theme::menubar_qss());
    _build_menus();
    _build_status_bar();
    if (wants_tray(tray))
        _build_tray();
}

void HubMainWindow::_build_menus() {
    QMenu* file = menuBar()->addMenu("&File");
    connect(file->addAction("Hide to Tray"), &QAction::triggered, this,
            &HubMainWindow::hide_to_tray);
    file->addSeparator();
    connect(file->addAction("&Quit"), &QAction::triggered, this, &HubMainWindow::quit_app);

    QMenu* web = menuBar()->addMenu("&Web Dashboard");
    connect(web->addAction("Open in Browser"), &QAction::triggered, this,
            &HubMainWindow::open_web_dashboard);
    connect(web->addAction("Copy Link (for phone / other PC)…"), &QAction::triggered, this,
            &HubMainWindow::copy_web_link);

    QMenu* help = menuBar()->addMenu("&Help");
    connect(help->addAction("Check for Updates…"), &QAction::triggered, this,
            call_if_set(on_check_updates_));
    connect(help->addAction("Connect a Gaming PC…"), &QAction::triggered, this,
            &HubMainWindow::show_connect_help);
    help->addSeparator();
    connect(help->addAction("About ZentavoHQ"), &QAction::triggered, this,
            &HubMainWindow::show_about);
}

void HubMainWindow::_build_status_bar() {
    // The line counts connected PCs: on a narrow window or in a wide font it shrinks, never cut.
    status_label_ = new FittedLabel(STATUS_PX, STATUS_SMALLEST_PX, this);
    status_label_->setContentsMargins(8, 0, 0, 0);
    status_label_->set_fitted_text(QStringLiteral("Starting…"));
    update_label_ = new QLabel(this);
    update_label_->setStyleSheet(
        QStringLiteral("color: %1; font-weight: 700;").arg(QLatin1String(theme::SELECT)));
    version_label_ = new QLabel(QStringLiteral("v%1").arg(core::VERSION), this);
    version_label_->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(theme::MUTED)));
    web_notice_label_ = new QLabel(this);
    web_notice_label_->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(theme::MUTED)));
    web_notice_label_->hide();
    statusBar()->addWidget(status_label_, 1);
    statusBar()->addPermanentWidget(web_notice_label_);
    statusBar()->addPermanentWidget(update_label_);
    statusBar()->addPermanentWidget(version_label_);
}

void HubMainWindow::_build_tray() {
    tray_ = new QSystemTrayIcon(application_icon(), this);
    tray_->setToolTip(APP_TITLE);
    tray_menu_ = new QMenu(this);
    connect(tray_menu_->addAction("Open ZentavoHQ Server"), &QAction::triggered, this,
            &HubMainWindow::show_from_tray);
    connect(tray_menu_->addAction("Open Web Dashboard"), &QAction::triggered, this,
            &HubMainWindow::open_web_dashboard);
    connect(tray_menu_->addAction("Check for Updates…"), &QAction::triggered, this,
            call_if_set(on_check_updates_));
    tray_menu_->addSeparator();
    connect(tray_menu_->addAction("Quit"), &QAction::triggered, this, &HubMainWindow::quit_app);
    tray_->setContextMenu(tray_menu_);
    connect(tray_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                    show_from_tray();
            });
    tray_->show();
}

void HubMainWindow::set_connection_status(const QString& text) {
    // Written every second; the same text again would only cost a relayout.
    status_label_->set_fitted_text(text);
}

QString HubMainWindow::connection_status() const {
    return status_label_->full_text();
}

void HubMainWindow::set_update_available(bool available) {
    update_label_->setText(available ? QStringLiteral("● Update available") : QString());
}

void HubMainWindow::set_web_url(const QString& url) {
    web_url_ = url;
}

void HubMainWindow::set_web_notice(const QString& text) {
    web_notice_label_->setText(text);
    web_notice_label_->setVisible(!text.isEmpty());
}

void HubMainWindow::set_session_count(std::function<int()> count) {
    session_count_ = std::move(count);
}

void HubMainWindow::remember_state_in(const QString& file) {
    state_file_ = file;
}

void HubMainWindow::show_as_last_left() {
    // The saved geometry carries the maximised state too; a file that cannot be read is a
    // first start.
    if (!state_file_.isEmpty() &&
        restoreGeometry(
            QSettings(state_file_, QSettings::IniFormat).value(GEOMETRY_KEY).toByteArray()))
        show();
    else
        showMaximized();
}

void HubMainWindow::_save_state() const {
    if (state_file_.isEmpty())
        return;
    // A data folder that refuses the write only costs the next start its last size.
    QSettings(state_file_, QSettings::IniFormat).setValue(GEOMETRY_KEY, saveGeometry());
}

bool HubMainWindow::_web_running() {
    if (!web_url_.isEmpty())
        return true;
    QMessageBox::information(this, "Web Dashboard",
                             "The web dashboard isn't running yet. Give the Server a moment "
                             "after startup, then try again.");
    return false;
}

void HubMainWindow::open_web_dashboard() {
    if (_web_running())
        QDesktopServices::openUrl(QUrl(web_url_));
}

void HubMainWindow::copy_web_link() {
    if (!_web_running())
        return;
    QGuiApplication::clipboard()->setText(web_url_);
    QMessageBox::information(this, "Link copied",
                             "The web dashboard link is copied to your clipboard. Open it in any "
                             "browser on a phone or PC connected to the same network:\n\n" +
                                 web_url_);
}

void HubMainWindow::show_connect_help() {
    QMessageBox box(QMessageBox::Information, "Connect a Gaming PC",
                    "<b>To meter a gaming PC:</b><br><br>1.  Install <b>ZentavoHQ Agent</b> on "
                    "that PC. That's it — no secret, no setup, nothing to enter.<br>2.  The "
                    "Agent finds this Server on the LAN by itself, locks the PC, and appears on "
                    "the <b>PCs</b> page — give it a number and a name there, then "
                    "<b>Assign</b>.<br>3.  Its tile on the <b>Dashboard</b> then carries that "
                    "number: click the tile to start a session.<br><br>Both PCs must be on the "
                    "same local network.",
                    QMessageBox::Ok, this);
    box.setTextFormat(Qt::RichText);
    box.exec();
}

void HubMainWindow::show_about() {
    QMessageBox::about(this, "About ZentavoHQ",
                       QStringLiteral("<b>ZentavoHQ Server</b><br>Version %1<br><br>LAN time "
                                      "&amp; billing control for gaming zones.")
                           .arg(core::VERSION));
}

void HubMainWindow::hide_to_tray() {
    _save_state();
    if (!tray_) {
        // Without a tray nothing could bring a hidden window back: minimise it instead.
        showMinimized();
        return;
    }
    hide();
    show_tray_message(APP_TITLE,
                      "Still running -- sessions keep metering. Right-click the tray icon to "
                      "quit.",
                      4000);
}

void HubMainWindow::notify(const QString& title, const QString& text) {
    if (tray_)
        show_tray_message(title, text, NOTICE_MS);
}

void HubMainWindow::show_tray_message(const QString& title, const QString& text, int milliseconds) {
    tray_->showMessage(title, text, QSystemTrayIcon::Information, milliseconds);
}

void HubMainWindow::show_from_tray() {
    // Back as it was hidden: a maximised window stays maximised, only a minimised one is restored.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void HubMainWindow::quit_app() {
    force_quit_ = true;
    close();
}

bool HubMainWindow::_confirm_quit() {
    std::optional<int> running = 0;
    try {
        if (session_count_)
            running = session_count_();
    } catch (const std::exception&) {
        running.reset(); // the store could not say: ask all the same
    }
    if (running && *running <= 0)
        return true;
    const QString sessions = running_sessions_text(running);
    QMessageBox box(QMessageBox::Question, QStringLiteral("Quit ZentavoHQ Server?"),
                    sessions +
                        QStringLiteral(" Quit anyway?\n\nThe sessions keep their time, and the "
                                       "PCs stay locked or unlocked as they are. Start the Server "
                                       "again to end them and collect."),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void HubMainWindow::closeEvent(QCloseEvent* event) {
    if (!force_quit_ && tray_) {
        event->ignore();
        hide_to_tray();
        return;
    }
    force_quit_ = false;
    if (!_confirm_quit()) {
        event->ignore();
        return;
    }
    _save_state();
    if (tray_)
        tray_->hide();
    event->accept();
    if (on_quit_)
        on_quit_();
}

} // namespace zentavo::ui
