// Files dropped from the desktop onto a console control.
#pragma once

#include <QObject>
#include <QStringList>
#include <functional>

class QMimeData;
class QWidget;

namespace console {

// Takes the files dropped on a widget, always as a copy: the console only reads them, and a
// move would let the source delete the operator's file once the drop is done. A source that
// offers no copy is refused.
class FileDropFilter : public QObject {
public:
    // Whether a drag carrying these files may come in.
    using Wanted = std::function<bool(const QStringList &)>;
    // What a drop does with its files and the actions its source offers; false refuses it.
    using Handler = std::function<bool(const QStringList &, Qt::DropActions)>;
    FileDropFilter(QWidget *target, Wanted wanted, Handler handler);

    // The files a drag carries; an entry that names no local file is empty.
    static QStringList files(const QMimeData *data);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Wanted wanted_;
    Handler handler_;
};

} // namespace console
