#include "widgets/filedrop.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace console {

namespace {

void takeCopy(QDropEvent *event) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

} // namespace

FileDropFilter::FileDropFilter(QWidget *target, Wanted wanted, Handler handler)
    : QObject(target), wanted_(std::move(wanted)), handler_(std::move(handler)) {
    target->setAcceptDrops(true);
    target->installEventFilter(this);
}

QStringList FileDropFilter::files(const QMimeData *data) {
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl &url : data->urls())
        paths.append(url.isLocalFile() ? url.toLocalFile() : QString());
    return paths;
}

bool FileDropFilter::eventFilter(QObject *, QEvent *event) {
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *drag = static_cast<QDragMoveEvent *>(event);
        if ((drag->possibleActions() & Qt::CopyAction) && wanted_(files(drag->mimeData())))
            takeCopy(drag);
        else
            drag->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        if (!(drop->possibleActions() & Qt::CopyAction)) {
            drop->ignore();
            return true;
        }
        // Accepted before the handler runs: it may hold a modal sequence of its own.
        takeCopy(drop);
        if (!handler_(files(drop->mimeData()), drop->possibleActions()))
            drop->ignore();
        return true;
    }
    default:
        return false;
    }
}

} // namespace console
