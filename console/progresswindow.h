// The small window of a call or script that takes time: the operation, the terminal, the
// file, the elapsed time and, when the library tells them, the bytes done (asked of the
// session); for a script its row and the Stop button. Its form is progresswindow.ui.
#pragma once

#include <QWidget>

#include <memory>

class QLabel;

namespace Ui {
class CallProgress;
}
namespace linklibs {
struct CallInfo;
}
namespace session {
class Session;
}

namespace console {

class LineCalls;

// Its controls carry names for tests: lblCallOperation, lblCallTerminal, lblCallFile,
// lblCallElapsed, lblCallDone, barCallDone, lblCallNote, cmdCancelCall, lblScriptRow,
// cmdStopScript.
class CallProgress : public QWidget {
public:
    explicit CallProgress(LineCalls &calls, QWidget *parent);
    ~CallProgress() override;
    void showCall(const linklibs::CallInfo &call, const QString &terminal);
    void showScript(const QString &name);
    void showScriptRow(int row, int rows);
    // Elapsed time and bytes, read again.
    void refresh(double callSeconds, double scriptSeconds);
    void clearCall();
    // Says, in the window, why it (and the window it works for) cannot close now.
    void tellWhyNoClose();
    void placeOver(QWidget *host);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void showRow(QWidget *field, bool shown);
    void showNote(const QString &note);
    void cancelClicked();
    bool transfer_ = false;
    std::unique_ptr<Ui::CallProgress> ui;
    bool scripted_ = false;
    session::Session &session_;
};

} // namespace console
