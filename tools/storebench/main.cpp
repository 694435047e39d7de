// Benchmark of the table store on SQLite: opening a table, finding the last
// consumer by number, moving to the last row and an optimistic update, each
// beside the same single SQL statement run directly through QODBC (the very
// statement the store ran, recorded through its statement seam); and reading
// a row of short texts and a 1,000,000-character text, through the store and
// directly as plain columns and as text casts.
//   cylidex-storebench CONSUMERS [google benchmark options]
//   CYLIDEX_BENCH_PG_PORT=P cylidex-storebench ...   the long text on PostgreSQL at 127.0.0.1:P
// The database is made (and kept for the next run) in /tmp/cylidex-storebench-CONSUMERS.

#include "store/faultinjection.h"
#include "store/schema.h"
#include "store/schemasetup.h"
#include "store/storeerror.h"
#include "store/tablesession.h"
#include "tools/setup/generator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTextStream>
#include <benchmark/benchmark.h>
#include <functional>

using namespace cylidex;

namespace {

qlonglong lastConsumer = 0;

// Reads every column of the current row, as the store's cursor does.
void readRow(QSqlQuery &q)
{
    if (!q.next())
        return;
    const int n = q.record().count();
    for (int i = 0; i < n; ++i)
        benchmark::DoNotOptimize(q.value(i));
}

void BM_OpenTable(benchmark::State &state)
{
    TableSession s;
    s.open();
    for (auto _ : state) {
        s.openTable(QStringLiteral("consumer"));
        benchmark::DoNotOptimize(s.atEnd());
    }
}

// Runs, directly through QODBC, the one statement the store ran for `operation`
// (recorded through the store's statement seam), with the same bound values.
void direct(benchmark::State &state, const std::function<void(TableSession &)> &prepare,
            const std::function<void(TableSession &)> &operation)
{
    faultinjection::Statement statement;
    {
        TableSession s;
        s.open();
        prepare(s);
        faultinjection::setRecording(true);
        operation(s);
        const auto recorded = faultinjection::takeRecorded();
        faultinjection::setRecording(false);
        statement = recorded.value(0);
    }
    Connection c;
    c.open();
    QSqlQuery &q = c.prepared(statement.sql);
    for (auto _ : state) {
        for (int i = 0; i < statement.values.size(); ++i)
            q.bindValue(i, statement.values[i]);
        q.exec();
        readRow(q);
        c.finish(q);
    }
}

void BM_OpenTable_Direct(benchmark::State &state)
{
    // The table's columns are checked once per connection: the first opening
    // is made before the statement is recorded.
    direct(state, [](TableSession &s) { s.openTable(QStringLiteral("consumer")); }, [](TableSession &s) {
        s.openTable(QStringLiteral("consumer"));
        s.atEnd();
    });
}

void BM_FindLast(benchmark::State &state)
{
    TableSession s;
    s.open();
    s.openTable(QStringLiteral("consumer"));
    for (auto _ : state)
        benchmark::DoNotOptimize(s.find(col::consumer::con_no, double(lastConsumer)));
}

void BM_FindLast_Direct(benchmark::State &state)
{
    direct(state, [](TableSession &s) { s.openTable(QStringLiteral("consumer")); },
           [](TableSession &s) { s.find(col::consumer::con_no, double(lastConsumer)); });
}

void BM_MoveLast(benchmark::State &state)
{
    TableSession s;
    s.open();
    s.openTable(QStringLiteral("consumer"));
    for (auto _ : state) {
        s.moveLast();
        benchmark::DoNotOptimize(s.get(col::consumer::con_no));
    }
}

void BM_MoveLast_Direct(benchmark::State &state)
{
    direct(state, [](TableSession &s) { s.openTable(QStringLiteral("consumer")); }, [](TableSession &s) { s.moveLast(); });
}

void BM_Update(benchmark::State &state)
{
    TableSession s;
    s.open();
    s.openTable(QStringLiteral("consumer"));
    s.find(col::consumer::con_no, double(lastConsumer));
    int i = 0;
    for (auto _ : state) {
        s.set(col::consumer::phone, QString::number(9000000000LL + (i++ % 1000)));
        s.update();
    }
}

void BM_Update_Direct(benchmark::State &state)
{
    Connection c;
    c.open();
    QSqlQuery &find = c.prepared(QStringLiteral("SELECT \"row_id\", \"row_version\" FROM \"consumer\" WHERE \"con_no\" = ? ORDER BY \"row_id\" LIMIT 1"));
    find.bindValue(0, lastConsumer);
    find.exec();
    find.next();
    const qlonglong rowId = find.value(0).toLongLong();
    qlonglong version = find.value(1).toLongLong();
    c.finish(find);
    QSqlQuery &q = c.prepared(QStringLiteral("UPDATE \"consumer\" SET \"phone\" = ?, \"row_version\" = \"row_version\" + 1 WHERE \"row_id\" = ? AND \"row_version\" = ?"));
    int i = 0;
    for (auto _ : state) {
        q.bindValue(0, QString::number(9000000000LL + (i++ % 1000)));
        q.bindValue(1, rowId);
        q.bindValue(2, version++);
        q.exec();
        benchmark::DoNotOptimize(q.numRowsAffected());
        c.finish(q);
    }
}

// Reading one consumer row of short texts three ways: through the store, and
// directly with the text columns as plain columns (described 65,536 wide: the
// driver's wide buffer for every value) and as text casts (the reading the
// store had before).
void readConsumerWith(benchmark::State &state, const QString &dataSource, bool cast)
{
    Connection c(dataSource);
    c.open();
    QStringList cols;
    for (const ColumnDef &col : tables::consumer.columns) {
        const QString name = Connection::qualified("consumer", col.name);
        const bool text = col.kind == ColumnKind::Text || col.kind == ColumnKind::Date;
        cols << (cast && text ? QStringLiteral("CAST(%1 AS TEXT)").arg(name) : name);
    }
    QSqlQuery &q = c.prepared(QStringLiteral("SELECT %1 FROM \"consumer\" WHERE \"con_no\" = ? ORDER BY \"row_id\" LIMIT 1")
                                  .arg(cols.join(QLatin1Char(','))));
    for (auto _ : state) {
        q.bindValue(0, dataSource == QLatin1String("gas") ? lastConsumer : qlonglong(1));
        q.exec();
        readRow(q);
        c.finish(q);
    }
}

void BM_ShortRow_PlainColumns(benchmark::State &state) { readConsumerWith(state, QStringLiteral("gas"), false); }
void BM_ShortRow_TextCast(benchmark::State &state) { readConsumerWith(state, QStringLiteral("gas"), true); }

// The database of the one long consumer, made when a long-text benchmark
// first runs (after the others, which its large strings would disturb).
void ensureLongDatabase()
{
    static bool made = false;
    if (made)
        return;
    made = true;
    Connection lc(QStringLiteral("gaslong"));
    lc.open();
    createMissingTables(lc);
    emptyAllTables(lc);
    QString name;
    const QString piece = QStringLiteral("Rāj Kumār ");
    while (name.size() < 1000000)
        name += piece;
    name.truncate(1000000);
    QSqlQuery &add = lc.prepared(QStringLiteral("INSERT INTO \"consumer\" (\"con_no\", \"fname\", \"cstat\") VALUES (1, ?, 'Active')"));
    add.bindValue(0, name);
    lc.exec(add);
    lc.finish(add);
}

// One consumer whose first name is 1,000,000 characters long (data source
// "gaslong"): through the store, and directly as a plain column and as a text cast.
void BM_LongText(benchmark::State &state)
{
    ensureLongDatabase();
    TableSession s(QStringLiteral("gaslong"));
    s.open();
    s.openTable(QStringLiteral("consumer"));
    for (auto _ : state) {
        s.find(col::consumer::con_no, 1);
        benchmark::DoNotOptimize(s.get(col::consumer::fname).toString().size());
    }
}
void BM_LongText_PlainColumns(benchmark::State &state) { ensureLongDatabase(); readConsumerWith(state, QStringLiteral("gaslong"), false); }
void BM_LongText_TextCast(benchmark::State &state) { ensureLongDatabase(); readConsumerWith(state, QStringLiteral("gaslong"), true); }

BENCHMARK(BM_ShortRow_PlainColumns);
BENCHMARK(BM_ShortRow_TextCast);
BENCHMARK(BM_OpenTable);
BENCHMARK(BM_OpenTable_Direct);
BENCHMARK(BM_FindLast);
BENCHMARK(BM_FindLast_Direct);
BENCHMARK(BM_MoveLast);
BENCHMARK(BM_MoveLast_Direct);
BENCHMARK(BM_Update);
BENCHMARK(BM_Update_Direct);
BENCHMARK(BM_LongText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongText_PlainColumns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongText_TextCast)->Unit(benchmark::kMillisecond)->Iterations(1);


} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        QTextStream(stderr) << "usage: cylidex-storebench CONSUMERS [benchmark options]\n";
        return 2;
    }
    const int consumers = QString::fromLocal8Bit(argv[1]).toInt();
    const QString folder = QStringLiteral("/tmp/cylidex-storebench-%1").arg(consumers);
    QDir().mkpath(folder);
    QFile ini(folder + QStringLiteral("/odbc.ini"));
    if (!ini.open(QIODevice::WriteOnly))
        return 1;
    QTextStream(&ini) << "[gas]\nDriver=SQLite3\nDatabase=" << folder
                      << "/gas.db\nJournalMode=WAL\nSyncPragma=FULL\nStepAPI=1\nBigInt=1\nTimeout=5000\n"
                      ;
    // The long text on SQLite, or on a PostgreSQL server when
    // CYLIDEX_BENCH_PG_PORT names one (database postgres, schema dbo).
    if (qEnvironmentVariableIsSet("CYLIDEX_BENCH_PG_PORT"))
        QTextStream(&ini) << "[gaslong]\nDriver=PostgreSQL Unicode\nCommLog=0\nServername=127.0.0.1\nPort=" << qEnvironmentVariable("CYLIDEX_BENCH_PG_PORT")
                          << "\nDatabase=postgres\nUsername=postgres\nConnSettings=SET search_path TO dbo\n";
    else
        QTextStream(&ini) << "[gaslong]\nDriver=SQLite3\nDatabase=" << folder << "/long.db\nJournalMode=WAL\nStepAPI=1\nBigInt=1\n";
    ini.close();
    qputenv("ODBCINI", ini.fileName().toLocal8Bit());
    try {
        Connection c;
        c.open();
        createMissingTables(c);
        QSqlQuery &q = c.prepared(QStringLiteral("SELECT COUNT(*) FROM \"consumer\""));
        c.exec(q);
        q.next();
        const int have = q.value(0).toInt();
        c.finish(q);
        if (have != consumers) {
            emptyAllTables(c);
            QTextStream out(stdout);
            generateData(c, consumers, out);
        }
        QSqlQuery &l = c.prepared(QStringLiteral("SELECT \"con_no\" FROM \"consumer\" ORDER BY \"row_id\" DESC LIMIT 1"));
        c.exec(l);
        l.next();
        lastConsumer = l.value(0).toLongLong();
        c.finish(l);
    } catch (const StoreError &e) {
        QTextStream(stderr) << e.text() << '\n';
        return 1;
    }
    int bargc = argc - 1;
    std::vector<char *> bargv{argv[0]};
    for (int i = 2; i < argc; ++i)
        bargv.push_back(argv[i]);
    benchmark::Initialize(&bargc, bargv.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
