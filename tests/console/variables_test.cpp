// The symbol files of the variable viewer and the short form of their folder.
#include "variables/variables.h"

#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using console::readVariableList;
using console::ShortPath;

namespace {
// The file closes, and so is flushed, when f goes out of scope, so a reader called next sees all
// the bytes. A failed open ends only this helper, not the calling test.
void writeFile(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
} // namespace

TEST(Variables, SymbolLinesMakeEntriesBeforeTheNameFile) {
    QTemporaryDir dir;
    // In "#60667B..COUNTcs" the reader drops "#60", takes 667B as the address, skips two
    // characters and drops the last two, leaving COUNT. The #61 line and the line without # give
    // no entry.
    writeFile(dir.filePath("Symb2.HEX"), "#60667B..COUNTcs\r\n"
                                          "#61667C..OTHERcs\r\n"
                                          "#600100xxTOTAL99\n"
                                          "#60ABCD..\r\n"       // too short for a name: skipped
                                          "#60ABCD..zz\r\n"     // eleven characters: an empty name
                                          "60667B..COUNTcs\r\n");
    // Blank lines give no entry, and only the first space splits, so SPEED LIMIT stays whole.
    writeFile(dir.filePath("Vars.nam"), "0200 LEVEL\n\n   \n0300 SPEED LIMIT\n");
    EXPECT_EQ(readVariableList(dir.path()),
              (QStringList{"667B  COUNT", "0100  TOTAL", "ABCD  ", "0200  LEVEL", "0300  SPEED LIMIT"}));

    QFile::remove(dir.filePath("Symb2.HEX"));
    EXPECT_EQ(readVariableList(dir.path() + '/'), (QStringList{"0200  LEVEL", "0300  SPEED LIMIT"}));
    QFile::remove(dir.filePath("Vars.nam"));
    EXPECT_TRUE(readVariableList(dir.path()).isEmpty());
}

TEST(Variables, ASymbolFileThatIsAFifoDoesNotHangTheReader) {
    QTemporaryDir dir;
    const QByteArray fifo = QFile::encodeName(dir.filePath("Symb2.HEX"));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    writeFile(dir.filePath("Vars.nam"), "0200 LEVEL\n");
    auto reading = std::async(std::launch::async, [&] { return readVariableList(dir.path()); });
    // Opening a FIFO to read blocks until a writer comes, so the read runs on its own thread with
    // three seconds to finish.
    if (reading.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
        // Let the blocked reader go, so the test ends with its failure.
        const int writer = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
        // With O_NONBLOCK this open fails instead of blocking when no reader waits; opening and
        // closing gives a blocked reader its end of file.
        if (writer >= 0)
            ::close(writer);
        reading.wait();
        FAIL() << "reading the symbol files waited on a FIFO";
    }
    EXPECT_EQ(reading.get(), QStringList{"0200  LEVEL"});
}

TEST(Variables, ShortPathKeepsTwentySixCharactersAndShortensTwentySeven) {
    const QString twentySix = "/home/operator/sym/Symbols";
    ASSERT_EQ(twentySix.size(), 26);
    EXPECT_EQ(ShortPath(twentySix), twentySix);
    const QString twentySeven = "/home/operator/syms/Symbols";
    ASSERT_EQ(twentySeven.size(), 27);
    // The first three characters, "...", and the text from the last separator on remain; a
    // trailing slash is dropped first.
    EXPECT_EQ(ShortPath(twentySeven), "/ho.../Symbols");
    EXPECT_EQ(ShortPath(twentySeven + '/'), "/ho.../Symbols");
    EXPECT_EQ(ShortPath("a-folder-name-without-any-separator"), "a-folder-name-without-any-separator");
}
