#pragma once

#include <QMainWindow>
#include <QString>
#include <functional>

class QCloseEvent;
class QLabel;
class QMenu;
class QSystemTrayIcon;

namespace zentavo::ui {

class FittedLabel;

// The console's top-level window around the shell: menus, status bar, tray icon, the web
// companion's commands, help and about. Closing it hides it to the tray while a tray exists;
// only Quit (or closing it with no tray) ends the program, through on_quit, after asking when
// sessions are running.
class HubMainWindow : public QMainWindow {
    Q_OBJECT

public:
    // Whether to build a tray icon: as the system reports, or forced either way.
    enum class Tray { system, present, absent };

    explicit HubMainWindow(QWidget* central, std::function<void()> on_check_updates = {},
                           std::function<void()> on_quit = {}, QWidget* parent = nullptr,
                           Tray tray = Tray::system);

    void set_connection_status(const QString& text);
    void set_update_available(bool available);
    // The web companion's address; until it is set the web commands say it is not running.
    void set_web_url(const QString& url);
    // A line in the status bar about the web companion (the port it took instead of the
    // preferred one); empty text hides it.
    void set_web_notice(const QString& text);
    // How many sessions are running, asked before quitting; none counts as no session.
    void set_session_count(std::function<int()> count);
    // Where the window keeps its size and state between runs: written when it hides to the tray
    // and when it quits, read by show_as_last_left.
    void remember_state_in(const QString& file);
    // Shows the window with the size and state it was last left in, maximised the first time.
    void show_as_last_left();

    void open_web_dashboard();
    void copy_web_link();
    void show_connect_help();
    void show_about();
    void hide_to_tray();
    void show_from_tray();
    void quit_app();
    // A balloon from the tray icon that the operator sees wherever the window is; nothing
    // without a tray.
    void notify(const QString& title, const QString& text);

    QSystemTrayIcon* tray_icon() const { return tray_; }
    QMenu* tray_menu() const { return tray_menu_; }
    const QString& web_url() const { return web_url_; }
    QString connection_status() const;
    QLabel* update_label() const { return update_label_; }
    QLabel* version_label() const { return version_label_; }
    QLabel* web_notice_label() const { return web_notice_label_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    // Shows the tray's balloon message; where the platform draws none, nothing appears.
    virtual void show_tray_message(const QString& title, const QString& text, int milliseconds);

private:
    void _build_menus();
    void _build_status_bar();
    void _build_tray();
    bool _web_running();
    // True to quit: at once without running sessions, else when the operator says so.
    bool _confirm_quit();
    void _save_state() const;

    std::function<void()> on_check_updates_;
    std::function<void()> on_quit_;
    std::function<int()> session_count_;
    QString state_file_;
    bool force_quit_ = false;
    QSystemTrayIcon* tray_ = nullptr;
    QMenu* tray_menu_ = nullptr;
    QString web_url_;
    FittedLabel* status_label_ = nullptr;
    QLabel* update_label_ = nullptr;
    QLabel* version_label_ = nullptr;
    QLabel* web_notice_label_ = nullptr;
};

} // namespace zentavo::ui
