// The monitor window "Polling Monitor": the grid of 254 status cells, the sweep indicator,
// the current address and the lists that choose the polled range and the serial port.
// One per process, shared by every Tarnex (see shared.h); closing it only hides it.
#pragma once

#include "pollctl/shared.h"
#include "pollctl/statustable.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>

class QComboBox;

namespace Ui {
class MonitorWindow;
}

namespace pollctl {

class TermCell;

class MonitorWindow : public QWidget {
    Q_OBJECT
public:
    // Pixels per drawing unit of the grid geometry.
    static constexpr int kUnit = 2;

    explicit MonitorWindow(QWidget *parent = nullptr);
    ~MonitorWindow() override;

    bool gridBuilt() const { return cells_[1] != nullptr; }
    // Cells 1 to 254 from the template cell 0.
    void buildGrid();
    // The range lists' start-up choice: 50 terminals from address 1.
    void selectInitialRange();
    void LayoutTermGrid();
    void UpdateRange();

    // Shows the window; when it was hidden, it opens next to the host's window, wholly on
    // the host's screen and clear of the host where there is room (smaller and scrolling
    // when the room is small), else in front of it. A host not framed yet (just shown, the
    // window manager still at work) has it placed again once it is.
    void openBeside(QWidget *host);
    // Places the window so (platform::placeBesideOrBelow); false when it lies over the host
    // for want of room, and so must be shown in front of it.
    bool placeBeside(QWidget *host);

    // Grid cells; all of these do nothing before the grid is built or outside 1 to 254.
    TermCell *cell(int address) const;
    void setCellLook(int address, CellLook look, bool greyBackground);
    void setCellText(int address, const QString &text, uint32_t textColour);
    // "__ " in light yellow: a cell with no result yet.
    void resetCell(int address);
    void setCellTextColour(int address, uint32_t textColour);
    void setCellBackground(int address, uint32_t background);
    void setCellWindowBackground(int address);

    uint32_t shapeColour() const { return shapeColour_; }
    void setShapeColour(uint32_t colour);
    void showCurrentAddress(const QString &text);
    void hideCurrentAddress();
    void setCurrentAddressText(const QString &text);
    // The lists show the line settings in force ("Com7" for a port the list has not).
    void showPort(int port);
    void showSpeed(int index);
    void showRTSmode(int mode);
    void showLastAddress(int address);
    void showFirstAddress(int address);
    void showFrameCounts(const FrameCounts &counts);

    // Handlers.
    void cmbAddrRangeClick();
    void cmbAddrRangeKeyEnter();
    void cmbFromClick();
    void cmbFromKeyEnter();
    void cmbPortClick();
    void cmbSpeedClick();
    void cmbRTSmodeClick();
    void lblTermStatusClick(int index);
    void lblTermStatusMouseMove(int index);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildLists();
    void buildIndicators();
    void focusPicture();
    void selectLastEntry(QComboBox *list);

    std::unique_ptr<Ui::MonitorWindow> ui;
    std::array<TermCell *, kMaxAddress + 1> cells_{};
    uint32_t shapeColour_ = colour::lightOrange;
    int16_t prevFirst = 0;
    int16_t prevLast = 0;
    bool rangeUpdating = false;
    // A host the window manager has not framed yet is placed again when it lands framed.
    QPointer<QWidget> unframedHost_;
    QDeadlineTimer framingBound_;
    void watchUntilFramed(QWidget *host);
    void stopWatchingHost();
};

} // namespace pollctl
