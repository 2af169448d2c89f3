#pragma once

#include <QObject>
#include <QString>
#include <stdexcept>

class QLocalServer;

namespace zentavo::app {

// What a second copy of the console says, and ends with.
inline constexpr const char* ALREADY_RUNNING = "ZentavoHQ Server is already running";

// Thrown by the start-up of a copy that found another one running on the same data folder.
class AlreadyRunning : public std::runtime_error {
public:
    AlreadyRunning()
        : std::runtime_error(ALREADY_RUNNING) {}
};

// The local channel's name for this user and data folder: two copies on one data folder meet
// there, copies of other users or folders never do.
QString single_instance_name(const QString& data_folder);

// One console per user and data folder. The first copy listens on the local channel; a later
// copy finds it there, knocks (the first then raises its window) and is told to end. Checked
// before the agent port is taken, so a second copy never reaches "cannot listen for agents".
class SingleInstance : public QObject {
    Q_OBJECT

public:
    explicit SingleInstance(const QString& data_folder, QObject* parent = nullptr);

    // True when this copy holds the channel; false when it knocked on the copy that does.
    bool is_first() const { return first_; }

signals:
    // Another copy started on this data folder and ended.
    void knocked();

private:
    bool first_ = true;
    QLocalServer* server_ = nullptr;
};

} // namespace zentavo::app
