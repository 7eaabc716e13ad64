/*
 * Reads the two report forms of a rig run back and holds them to a fixed shape through gtest
 * expectations. The JUnit check streams the XML once, using a stack of open elements to test
 * nesting against a static table and a tally per element name, then compares the tallies and the
 * suite's own attributes with the caller's numbers. The JSON check parses line by line and returns
 * a map for the caller to compare. A failed ASSERT leaves the helper but not the test that called
 * it.
 */
#include "reportchecks.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace testsupport {

namespace {

// The JUnit schema CI servers read (the subset of the common junit.xsd a report uses): its
// elements, their required and allowed attributes and their children.
struct Element {
    // A required attribute has to stand in allowed too, since a given attribute is looked up there
    // alone.
    std::set<QString> required, allowed, children;
};
const std::map<QString, Element> kJunitSchema = {
    {"testsuites", {{}, {"name", "tests", "failures", "errors", "skipped", "disabled", "time"}, {"testsuite"}}},
    {"testsuite",
     {{"name", "tests"},
      {"name", "tests", "failures", "errors", "skipped", "disabled", "time", "timestamp", "hostname", "id", "package"},
      {"properties", "testcase", "system-out", "system-err"}}},
    {"testcase",
     {{"name"}, {"name", "classname", "time", "assertions", "status"}, {"skipped", "error", "failure", "system-out", "system-err"}}},
    {"failure", {{}, {"message", "type"}, {}}},
    {"error", {{}, {"message", "type"}, {}}},
    {"skipped", {{}, {"message"}, {}}},
};

} // namespace

void expectJunitValid(const std::string &xml, int tests, int failures, int errors, int skipped) {
    QXmlStreamReader reader(QByteArray::fromStdString(xml));
    // The elements entered and not yet left, so back() is the parent of the next start tag.
    std::vector<QString> open;
    std::map<QString, int> counts;
    QString rootTests, suiteFailures, suiteErrors, suiteSkipped;
    // atEnd() also turns true on a parse error, so malformed XML leaves the loop and is reported
    // below.
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            const QString name = reader.name().toString();
            const auto element = kJunitSchema.find(name);
            // An ASSERT, because element is dereferenced below.
            ASSERT_NE(element, kJunitSchema.end()) << "unknown element " << name.toStdString();
            if (open.empty())
                EXPECT_EQ(name, "testsuites");
            else
                EXPECT_TRUE(kJunitSchema.at(open.back()).children.count(name))
                    << name.toStdString() << " inside " << open.back().toStdString();
            std::set<QString> given;
            for (const QXmlStreamAttribute &a : reader.attributes()) {
                given.insert(a.name().toString());
                EXPECT_TRUE(element->second.allowed.count(a.name().toString()))
                    << a.name().toString().toStdString() << " on " << name.toStdString();
                if (a.name() == QLatin1String("time") || a.name() == QLatin1String("tests")) {
                    EXPECT_GE(a.value().toDouble(), 0);
                }
            }
            for (const QString &required : element->second.required)
                EXPECT_TRUE(given.count(required)) << required.toStdString() << " missing on " << name.toStdString();
            // Exactly one suite is expected below, so these values are that suite's.
            if (name == "testsuite") {
                rootTests = reader.attributes().value("tests").toString();
                suiteFailures = reader.attributes().value("failures").toString();
                suiteErrors = reader.attributes().value("errors").toString();
                suiteSkipped = reader.attributes().value("skipped").toString();
            }
            ++counts[name];
            open.push_back(name);
        } else if (reader.isEndElement()) {
            // An empty element also comes as a start and an end, so each pop has its push.
            open.pop_back();
        }
    }
    ASSERT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    // operator[] yields 0 for an element that did not occur, which is what a caller expecting none
    // passes.
    EXPECT_EQ(counts["testsuite"], 1);
    EXPECT_EQ(counts["testcase"], tests);
    EXPECT_EQ(counts["failure"], failures);
    EXPECT_EQ(counts["error"], errors);
    EXPECT_EQ(counts["skipped"], skipped);
    // A missing attribute reads as an empty string, and so as 0.
    EXPECT_EQ(rootTests.toInt(), tests);
    EXPECT_EQ(suiteFailures.toInt(), failures);
    EXPECT_EQ(suiteErrors.toInt(), errors);
    EXPECT_EQ(suiteSkipped.toInt(), skipped);
}

// A pair that comes twice keeps its last outcome, so the map's size counts distinct pairs.
std::map<std::pair<int, std::string>, std::string> jsonOutcomes(const std::string &text) {
    std::map<std::pair<int, std::string>, std::string> seen;
    for (const QByteArray &line : QByteArray::fromStdString(text).split('\n')) {
        // The newline that ends the last line leaves an empty piece after it.
        if (line.isEmpty())
            continue;
        QJsonParseError error;
        const QJsonObject o = QJsonDocument::fromJson(line, &error).object();
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
        // keys() comes back sorted, so the order in the line is free, but an extra or missing key
        // fails.
        EXPECT_EQ(o.keys(), (QStringList{"case", "message", "outcome", "terminal", "time"})) << line.toStdString();
        EXPECT_TRUE(o.value("time").isDouble());
        // Just a JSON null becomes -1; a line without the key lands under 0.
        seen[{o.value("terminal").isNull() ? -1 : o.value("terminal").toInt(), o.value("case").toString().toStdString()}] =
            o.value("outcome").toString().toStdString();
    }
    return seen;
}

} // namespace testsupport
