#include "hub/app/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

namespace zentavo::app {

namespace {

// A running copy answers at once even when it is busy: the system queues the connection.
constexpr int KNOCK_WAIT_MS = 1000;
// Two copies started together take turns at the channel; a turn is only a knock and a listen.
constexpr int TURN_WAIT_MS = 5000;

QString user_name() {
    for (const char* variable : {"USER", "USERNAME"}) {
        const QString name = qEnvironmentVariable(variable);
        if (!name.isEmpty())
            return name;
    }
    return QString();
}

// The same folder however it was written: absolute, clean, and with links resolved once it
// exists.
QString folder_identity(const QString& data_folder) {
    const QFileInfo folder(data_folder);
    const QString canonical = folder.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(folder.absoluteFilePath()) : canonical;
}

bool knock(const QString& name) {
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(KNOCK_WAIT_MS))
        return false;
    socket.disconnectFromServer();
    return true;
}

} // namespace

QString single_instance_name(const QString& data_folder) {
    const QByteArray key = (user_name() + QChar(0) + folder_identity(data_folder)).toUtf8();
    const QByteArray digest = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex();
    return QStringLiteral("ZentavoHQ-Server-") + QString::fromLatin1(digest.left(24));
}

SingleInstance::SingleInstance(const QString& data_folder, QObject* parent)
    : QObject(parent) {
    const QString name = single_instance_name(data_folder);
    // A lock left by a copy that crashed is stale (its process is gone) and taken over.
    QLockFile turn(QDir(QDir::tempPath()).filePath(name + QStringLiteral(".lock")));
    turn.tryLock(TURN_WAIT_MS);
    if (knock(name)) {
        first_ = false;
        return;
    }
    // No one answered: a socket file left by a copy that crashed would refuse the listen.
    QLocalServer::removeServer(name);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            socket->disconnectFromServer();
            socket->deleteLater();
            emit knocked();
        }
    });
    // Where the channel cannot be made, this copy still runs: the agent port then stops a
    // second one, with its own reason.
    server_->listen(name);
}

} // namespace zentavo::app
