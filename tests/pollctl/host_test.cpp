// A host that knows only the identifier: the plugin found beside the program, every
// member reached by name through the meta-object system, events connected by signature.
#include "platform/controlfactory.h"
#include "scriptedui.h"
#include "simulator/ostrelsim.h"

#include <QLineEdit>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QPointer>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

// Readable QString in failure messages.
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// Writes the four events into one list, so their order across different signals can be checked
// too. The slot parameters repeat the signal signatures, because connecting by text compares them
// at run time. Q_OBJECT in a source file needs the generated moc file, which is included at the
// end.
class EventLog : public QObject {
    Q_OBJECT
public:
    QStringList events;
public slots:
    void onReceived(short address, const QString &message) {
        events << QStringLiteral("Received %1 %2").arg(address).arg(message);
    }
    void onStatusChanged(short address, short status) {
        events << QStringLiteral("StatusChanged %1 %2").arg(address).arg(status);
    }
    void onAddressClick(short address) { events << QStringLiteral("AddressClick %1").arg(address); }
    // The bool is formatted as a number, so the entries read "Polling 1" and "Polling 0".
    void onPolling(bool state) { events << QStringLiteral("Polling %1").arg(state); }
};

// The control is known only as a QWidget, so all access has to go by name. The scripted UI is
// declared before the host and is therefore destroyed after it, so it is still there while the
// host is torn down.
class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The simulator is reset before the control exists, so nothing a former test did on the
        // line can reach the new control.
        ostrelsim_reset();
        host = std::make_unique<QWidget>();
        control = platform::createControl(QStringLiteral("Vextrumlib.Tarnex"), host.get());
        ASSERT_NE(control, nullptr) << "libvextrum.so not found beside the test program";
    }
    testsupport::ScriptedUi ui;
    std::unique_ptr<QWidget> host;
    QWidget *control = nullptr;
};

TEST_F(HostTest, PropertiesInTheirPublishedOrder) {
    // The table is compared index by index, so a property added, removed or moved in the control
    // has to change here at the same place.
    struct Expected {
        const char *name, *type;
        bool writable;
    } expected[] = {
        {"UserName", "QString", true},     {"checkRetries", "bool", true},  {"canIncrement", "bool", true},
        {"PollThis", "short", true},       {"TimerInterval", "short", true}, {"IntensifAddress", "short", true},
        {"FormWidth", "short", false},     {"FormHeight", "short", false},  {"ComPort", "int", true},
        {"RTSmode", "int", true},          {"Speed", "int", true},          {"LastAddress", "int", true},
        {"FirstAddress", "int", true},   {"Onoff", "bool", false},        {"PollVersion", "QString", false},
        {"inPolling", "bool", false},      {"PollsPerTimerPeriod", "short", false},
    };
    const QMetaObject *mo = control->metaObject();
    EXPECT_STREQ(mo->className(), "pollctl::Tarnex");
    // propertyOffset skips what is inherited from QWidget, so the count covers the control's own
    // 17 properties and UserName is the first of them.
    ASSERT_EQ(mo->propertyCount() - mo->propertyOffset(), int(std::size(expected)));
    for (int i = 0; i < int(std::size(expected)); ++i) {
        const QMetaProperty p = mo->property(mo->propertyOffset() + i);
        EXPECT_STREQ(p.name(), expected[i].name);
        EXPECT_STREQ(p.typeName(), expected[i].type) << expected[i].name;
        EXPECT_EQ(p.isWritable(), expected[i].writable) << expected[i].name;
    }
    EXPECT_EQ(control->property("PollVersion").toString(), QStringLiteral("1.1.0"));
    EXPECT_EQ(control->property("FormWidth").toInt(), 999);
    // For a name that is not declared, setProperty would create a dynamic property and return
    // false. True therefore proves that the declared property took the value.
    EXPECT_TRUE(control->setProperty("LastAddress", 100));
    EXPECT_EQ(control->property("LastAddress").toInt(), 100);
    EXPECT_TRUE(control->setProperty("UserName", QStringLiteral("front door")));
    EXPECT_EQ(control->property("UserName").toString(), QStringLiteral("front door"));
}

TEST_F(HostTest, MethodsAndEventsInTheirPublishedOrder) {
    // Names, parameter types and order are what a host connects and calls by. References are part
    // of the signature: "MoveTo(short&,short&)" is not found as "MoveTo(short,short)".
    struct Expected {
        const char *signature, *returns;
        QMetaMethod::MethodType kind;
    } expected[] = {
        {"Received(short,QString)", "void", QMetaMethod::Signal},
        {"StatusChanged(short,short)", "void", QMetaMethod::Signal},
        {"AddressClick(short)", "void", QMetaMethod::Signal},
        {"Polling(bool)", "void", QMetaMethod::Signal},
        {"ShowMonitor()", "void", QMetaMethod::Method},
        {"HideMonitor()", "void", QMetaMethod::Method},
        {"MoveTo(short&,short&)", "void", QMetaMethod::Method},
        {"StartPolling()", "void", QMetaMethod::Method},
        {"StopPolling()", "void", QMetaMethod::Method},
        {"SendMessage(short&,QString&)", "short", QMetaMethod::Method},
        {"ReadMessage(short&,QString&)", "short", QMetaMethod::Method},
        {"OnePolling()", "void", QMetaMethod::Method},
        {"UpdateTerminalFlag(short&,short&)", "void", QMetaMethod::Method},
        {"SetupVEL58(short&,short&,short&)", "QVariant", QMetaMethod::Method},
        {"LoadMonitor()", "void", QMetaMethod::Method},
        {"RemoteStart()", "void", QMetaMethod::Method},
        {"RemoteStop()", "void", QMetaMethod::Method},
        {"WriteProperties()", "platform::PropertyBag", QMetaMethod::Method},
        {"ReadProperties(platform::PropertyBag)", "void", QMetaMethod::Method},
    };
    const QMetaObject *mo = control->metaObject();
    int previous = -1;
    for (const Expected &e : expected) {
        SCOPED_TRACE(e.signature);
        const int index = mo->indexOfMethod(QMetaObject::normalizedSignature(e.signature));
        // An unknown signature gives -1 and an inherited method an index below the offset; this
        // one check catches both.
        ASSERT_GE(index, mo->methodOffset());
        const QMetaMethod m = mo->method(index);
        EXPECT_STREQ(m.typeName(), e.returns);
        EXPECT_EQ(m.methodType(), e.kind);
        EXPECT_EQ(m.access(), QMetaMethod::Public);
        // Only a rising order is required. Other methods may lie between the listed ones, unlike
        // the properties, whose number is checked too.
        EXPECT_GT(index, previous);
        previous = index;
    }
}

TEST_F(HostTest, CallsByNameWithArgumentsByReference) {
    EventLog log;
    // Connections by text are not checked by the compiler. A signature that does not match makes
    // connect return false at run time, hence the assertions.
    ASSERT_TRUE(QObject::connect(control, SIGNAL(Received(short,QString)), &log, SLOT(onReceived(short,QString))));
    ASSERT_TRUE(QObject::connect(control, SIGNAL(StatusChanged(short,short)), &log,
                                 SLOT(onStatusChanged(short,short))));
    ASSERT_TRUE(QObject::connect(control, SIGNAL(AddressClick(short)), &log, SLOT(onAddressClick(short))));
    ASSERT_TRUE(QObject::connect(control, SIGNAL(Polling(bool)), &log, SLOT(onPolling(bool))));

    QVariant setup;
    short port = 1, rts = 2, speed = 0;
    // The argument type must be spelled as a reference, as in the declaration, and the argument
    // must be a variable, since the called method gets its address and may write to it.
    ASSERT_TRUE(QMetaObject::invokeMethod(control, "SetupVEL58", Q_RETURN_ARG(QVariant, setup), Q_ARG(short &, port),
                                          Q_ARG(short &, rts), Q_ARG(short &, speed)));
    // The stored type is checked first, because toInt also gives 0 for an empty QVariant.
    EXPECT_EQ(setup.metaType(), QMetaType::fromType<short>());
    EXPECT_EQ(setup.toInt(), 0);

    // The start value -9 differs from the expected 0, so the first check proves that the call
    // delivered a result.
    short result = -9, address = 5;
    QString message = QStringLiteral("HELLO");
    ASSERT_TRUE(QMetaObject::invokeMethod(control, "SendMessage", Q_RETURN_ARG(short, result),
                                          Q_ARG(short &, address), Q_ARG(QString &, message)));
    EXPECT_EQ(result, 0);
    address = 2;
    ASSERT_TRUE(QMetaObject::invokeMethod(control, "SendMessage", Q_RETURN_ARG(short, result),
                                          Q_ARG(short &, address), Q_ARG(QString &, message)));
    EXPECT_EQ(result, 0);
    // The message is passed by reference, and both calls must have left it as it was.
    EXPECT_EQ(message, QStringLiteral("HELLO"));

    short source = 3;
    QString text = QStringLiteral("unchanged");
    ASSERT_TRUE(QMetaObject::invokeMethod(control, "ReadMessage", Q_RETURN_ARG(short, result),
                                          Q_ARG(short &, source), Q_ARG(QString &, text)));
    // A read that finds no message still returns 0; it can be told from a successful one because
    // the address and the text keep their old values.
    EXPECT_EQ(result, 0);
    EXPECT_EQ(source, 3);
    EXPECT_EQ(text, QStringLiteral("unchanged"));

    short left = 30, top = 40;
    ASSERT_TRUE(QMetaObject::invokeMethod(control, "MoveTo", Q_ARG(short &, left), Q_ARG(short &, top)));
    ASSERT_TRUE(QMetaObject::invokeMethod(control, "RemoteStart"));
    ASSERT_TRUE(QMetaObject::invokeMethod(control, "RemoteStart"));

    // The whole list is compared, so an extra event fails as well as a missing one. SetupVEL58,
    // ReadMessage and MoveTo add no visible entry of their own. RemoteStart runs twice and
    // RemoteStop not at all, yet the list ends with "Polling 1" and "Polling 0": the second start
    // does not report polling as on again.
    EXPECT_EQ(log.events, (QStringList{"Received 5 BADGE 00417 IN", "StatusChanged 5 4", "StatusChanged 2 4", "Polling 1",
                                       "Polling 0"}));
}

TEST_F(HostTest, SavedPropertiesByName) {
    platform::PropertyBag bag;
    ASSERT_TRUE(QMetaObject::invokeMethod(control, "WriteProperties", Q_RETURN_ARG(platform::PropertyBag, bag)));
    // The bag is walked as a sequence of name and value pairs. The expected order is not
    // alphabetical, so a container that sorts its keys would fail here.
    QStringList keys;
    for (const auto &entry : bag)
        keys << entry.first;
    EXPECT_EQ(keys, (QStringList{"ComPort", "RTSmode", "Speed", "LastAddress", "FirstAddress"})) << "write order";
    // Just two of the five keys are given, so reading has to cope with a bag that lacks the
    // others.
    const platform::PropertyBag designed{{"LastAddress", 250}, {"FirstAddress", 1}};
    ASSERT_TRUE(QMetaObject::invokeMethod(control, "ReadProperties", Q_ARG(platform::PropertyBag, designed)));
    EXPECT_EQ(control->property("LastAddress").toInt(), 250);
}

TEST_F(HostTest, MessagesFromThePluginReachTheHostsUiServices) {
    // The refused value is reported through a message box. The box is raised inside the plugin but
    // must arrive in the scripted UI of the test program, which shows that both use the same UI
    // services.
    control->setProperty("LastAddress", 0);
    // Has to stop the test on failure, since the next line reads the first message.
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].title, QStringLiteral("Property Tarnex.LastAddress"));
}

TEST_F(HostTest, PropertyPageForTheControl) {
    // Set before the page is created, and different from the values used elsewhere, so the text
    // field can have it only from this control.
    control->setProperty("LastAddress", 200);
    // The page gets no parent, so the unique_ptr is its sole owner.
    std::unique_ptr<QWidget> page(
        platform::createPropertyPage(QStringLiteral("Vextrumlib.Tarnex"), control, nullptr));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->objectName(), QStringLiteral("PropertyPage1"));
    EXPECT_EQ(page->findChild<QLineEdit *>("txtLastAddress")->text(), QStringLiteral("200"));

    QWidget notAControl;
    // The identifier is right but the widget is not such a control, so the factory must answer
    // null instead of treating it as one.
    EXPECT_EQ(platform::createPropertyPage(QStringLiteral("Vextrumlib.Tarnex"), &notAControl, nullptr), nullptr);
    // A known library with an unknown class name also gives null, which callers have to check for.
    EXPECT_EQ(platform::createControl(QStringLiteral("Vextrumlib.Other"), host.get()), nullptr);
}

} // namespace

#include "host_test.moc"
