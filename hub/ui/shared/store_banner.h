#pragma once

#include <QLabel>
#include <QString>
#include <optional>
#include <string>

namespace zentavo::ui {

// A strip under the console's header while the data file refuses writes (a full disk, a
// folder that became read-only): it gives the store's reason, so that the operator knows that
// what is done now is not kept. It also says when a backup of the data file failed. The tick hands
// it the store's state every second; it hides again as soon as a write succeeds.
class StoreBanner : public QLabel {
public:
    explicit StoreBanner(QWidget* parent = nullptr);

    // Shows the text of the failed write, or hides when there is none.
    void show_failure(const std::optional<std::string>& failure);
    // The failed write as show_failure shows it; without one, the failed backup; else hidden.
    void show_failures(const std::optional<std::string>& write_failure,
                       const std::optional<std::string>& backup_failure);

private:
    void show_text(const QString& wanted);
};

// What the banner says for the reason a backup failed.
QString backup_banner_text(const std::string& failure);

// What the banner says for the text of a failed write.
QString store_banner_text(const std::string& failure);

} // namespace zentavo::ui
