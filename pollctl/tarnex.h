// Tarnex, the polling control of a VEL58 line.
//
// Hosts reach it by name: the properties, the invokable methods (integer arguments by
// reference, 16-bit) and the four events below, in their published order. It polls the
// range first..last and address 254 on its timer, feeds every result into the shared
// status table, shows the table in the one monitor window and raises Received for each
// waiting message. Saved properties travel as a bag of key -> value.
#pragma once

#include "platform/controlfactory.h"

#include <QString>
#include <QVariant>
#include <QWidget>
#include <cstdint>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace platform {
class ClickLabel;
}

namespace pollctl {

enum class FrameOutcome;


class MonitorWindow;
class PollWorker;

class Tarnex : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString UserName MEMBER UserName)
    Q_PROPERTY(bool checkRetries MEMBER checkRetries)
    Q_PROPERTY(bool canIncrement MEMBER canIncrement)
    Q_PROPERTY(short PollThis MEMBER PollThis)
    Q_PROPERTY(short TimerInterval MEMBER TimerInterval)
    Q_PROPERTY(short IntensifAddress MEMBER IntensifAddress)
    Q_PROPERTY(short FormWidth READ FormWidth)
    Q_PROPERTY(short FormHeight READ FormHeight)
    Q_PROPERTY(int ComPort READ ComPort WRITE setComPort)
    Q_PROPERTY(int RTSmode READ RTSmode WRITE setRTSmode)
    Q_PROPERTY(int Speed READ Speed WRITE setSpeed)
    // Written as int, so a value beyond 16 bits reaches the setter's check instead of wrapping.
    Q_PROPERTY(int LastAddress READ LastAddress WRITE setLastAddress)
    Q_PROPERTY(int FirstAddress READ FirstAddress WRITE setFirstAddress)
    Q_PROPERTY(bool Onoff READ Onoff)
    Q_PROPERTY(QString PollVersion READ PollVersion)
    Q_PROPERTY(bool inPolling READ inPolling)
    Q_PROPERTY(short PollsPerTimerPeriod READ PollsPerTimerPeriod)

public:
    explicit Tarnex(QWidget *parent = nullptr);
    ~Tarnex() override;

    // Public fields, plain storage.
    QString UserName;
    bool checkRetries = false;
    bool canIncrement = true;
    int16_t PollThis = 0;
    int16_t TimerInterval = 50;
    int16_t IntensifAddress = 0;

    Q_INVOKABLE void ShowMonitor();
    Q_INVOKABLE void HideMonitor();
    short FormWidth();
    short FormHeight();
    Q_INVOKABLE void MoveTo(short &Left, short &Top);
    Q_INVOKABLE void StartPolling();
    Q_INVOKABLE void StopPolling();
    void setComPort(int value);
    void setRTSmode(int value);
    void setSpeed(int value);
    void setLastAddress(int value);
    void setFirstAddress(int value);
    bool Onoff() const;
    int RTSmode() const;
    int ComPort() const;
    int Speed() const;
    short LastAddress() const;
    short FirstAddress() const;
    QString PollVersion() const;
    bool inPolling() const;
    short PollsPerTimerPeriod() const;
    Q_INVOKABLE short SendMessage(short &address, QString &message);
    Q_INVOKABLE short ReadMessage(short &source, QString &message);
    Q_INVOKABLE void OnePolling();
    Q_INVOKABLE void UpdateTerminalFlag(short &address, short &V58response);
    Q_INVOKABLE QVariant SetupVEL58(short &ComPort, short &RTSmode, short &Speed);
    Q_INVOKABLE void LoadMonitor();
    Q_INVOKABLE void RemoteStart();
    Q_INVOKABLE void RemoteStop();

    // Saved properties: all five keys in their write order; reading assigns LastAddress,
    // then FirstAddress.
    Q_INVOKABLE platform::PropertyBag WriteProperties() const;
    Q_INVOKABLE void ReadProperties(const platform::PropertyBag &bag);

    // One poll result for one address, with the library's full result.
    void updateTerminalFlag(int address, int result);
    // Timer1 counts as enabled even while it has no interval yet (and so never fires).
    bool timer1Enabled() const { return timer1Enabled_; }

    // Handlers of the face and the timer.
    void Timer1Tick();
    void ckRunPollingClick();
    void ckFixedAddressClick();
    void cmdOnePollingClick();
    void txtPollThisChange();
    void Label1Click();

signals:
    void Received(short iSourceAddress, QString szMessage);
    void StatusChanged(short nAddress, short iStatus);
    void AddressClick(short nAddress);
    void Polling(bool bState);

private:
    void buildFace();
    MonitorWindow *monitor() const;
    MonitorWindow *ensureMonitorWindow();
    bool monitorReady() const;
    void setCurrentAddressText(const QString &text);
    void setTimer1(bool enabled, int interval);
    void raiseReceived(const std::string &buffer);
    // The next address of the cycle, the sweep advanced past it; 0 when none is polled.
    int planPoll(bool automatic);
    // One exchange with the line, counted and shown in the monitor window.
    void countFrame(FrameOutcome outcome);
    // Counts a poll of address by its result, before the result moves the address's state.
    void countPoll(int address, int result);
    void pollDone(int address, int result, const std::string &buffer);
    void pollOnWorker(PollWorker &worker);
    void pollOnce(bool automatic);
    int pollThisNumber() const;

    platform::ClickLabel *Label1 = nullptr;
    QCheckBox *ckRunPolling = nullptr;
    QCheckBox *ckFixedAddress = nullptr;
    QLineEdit *txtPollThis = nullptr;
    QPushButton *cmdOnePolling = nullptr;
    QLabel *pctVEL58 = nullptr;
    QTimer *Timer1 = nullptr;
    bool timer1Enabled_ = false;
    int timer1Interval_ = 0;
    int16_t pollCounter = 0;
    bool monitorLoaded = false;
    std::string pollBuffer_;
    bool tickMissed_ = false;
    bool handlersSet_ = false;
};

} // namespace pollctl
