// The rig window: the cases of a rig run in the window, a row as each case ends (terminal,
// check, outcome, time, message), Stop, and the finished table saved as the same JUnit and
// JSON reports `moxtrel --rig` writes. Its form is rigwindow.ui.
//
// While a rig runs, Stop, Esc and the close box all ask it to stop after the case in
// progress, and the window stays to show how the run ended.
#pragma once

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

namespace Ui {
class RigWindow;
}
namespace rig {
struct CaseResult;
struct Place;
} // namespace rig

namespace console {

struct ConsoleState;

// Its controls carry names for tests: lblRigName, tblCases, lblRigStatus, cmdStopRig,
// cmdSaveJunit, cmdSaveJson, cmdCloseRig.
class RigWindow : public QWidget {
public:
    RigWindow(ConsoleState &state, QWidget *parent);
    ~RigWindow() override;

    // A run of the rig at this path starts: the table empties.
    void begin(const QString &rigPath);
    void caseEnded(const rig::CaseResult &result, const rig::Place &place);
    // The run is over: the engine's exit code and what it said (its standard error).
    void finish(int exitCode, const QString &said);
    bool running() const { return running_; }
    bool stopRequested() const { return stop_; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void askStop();
    void pickAndSave(bool junit);
    // Writes the table as a report; false with the reason shown to the operator.
    bool save(const QString &path, bool junit);

    std::unique_ptr<Ui::RigWindow> ui;
    ConsoleState &state_;
    std::string rigPath_;
    std::vector<rig::CaseResult> cases_;
    double seconds_ = 0;
    qint64 startedMs_ = 0; // when the run started, in ms since the epoch
    bool running_ = false;
    bool stop_ = false;
};

} // namespace console
