#include "store/networkfile.h"
#include "tests/support/testdatabase.h"

#include <QtTest>

using namespace cylidex;
using cylidex::test::TestDatabase;

class TestNetworkFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The file system types of statfs() that are network folders.
    void kinds_data()
    {
        QTest::addColumn<qint64>("type");
        QTest::addColumn<QString>("kind");
        QTest::newRow("nfs") << qint64(0x6969) << "NFS";
        QTest::newRow("smb") << qint64(0x517B) << "SMB/CIFS";
        QTest::newRow("cifs") << qint64(0xFF534D42) << "SMB/CIFS";
        QTest::newRow("smb2") << qint64(0xFE534D42) << "SMB/CIFS";
        QTest::newRow("ext4") << qint64(0xEF53) << "";
        QTest::newRow("tmpfs") << qint64(0x01021994) << "";
        QTest::newRow("btrfs") << qint64(0x9123683E) << "";
    }
    void kinds()
    {
        QFETCH(qint64, type);
        QFETCH(QString, kind);
        QCOMPARE(networkFileSystemName(type), kind);
    }

    // A local file, a file not made yet and the test's own database give no warning.
    void localFilesAreNotWarnedOf()
    {
        QTemporaryDir dir;
        QCOMPARE(networkFileSystemOf(dir.path()), QString());
        QCOMPARE(networkFileSystemOf(dir.filePath(QStringLiteral("not-yet.db"))), QString());
        Connection &c = TestDatabase::instance().check();
        QCOMPARE(networkFileWarning(c), QString());
    }
};

QTEST_GUILESS_MAIN(TestNetworkFile)
#include "tst_networkfile.moc"
