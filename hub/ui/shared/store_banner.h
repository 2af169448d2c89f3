#pragma once

#include <QLabel>
#include <QString>
#include <optional>
#include <string>

namespace zentavo::ui {

// A strip under the console's header while the data file refuses writes (a full disk, a
// folder that became read-only): it gives the store's reason, so that the operator knows that
// what is done now is not kept. The tick hands it the store's state every second; it hides
// again as soon as a write succeeds.
class StoreBanner : public QLabel {
public:
    explicit StoreBanner(QWidget* parent = nullptr);

    // Shows the text of the failed write, or hides when there is none.
    void show_failure(const std::optional<std::string>& failure);
};

// What the banner says for the text of a failed write.
QString store_banner_text(const std::string& failure);

} // namespace zentavo::ui
