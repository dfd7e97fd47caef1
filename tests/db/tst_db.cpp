#include <contract/CopyServiceContract.h>
#include <db/Database.h>
#include <support/DemoDatabase.h>
#include <db/DemoHospital.h>
#include <db/FirebirdConnection.h>
#include <protocol/HouseError.h>
#include <protocol/OleDate.h>
#include <db/Schema.h>
#include <db/SchemaVersion.h>
#include <db/SqlDialect.h>
#include <db/SqlStatement.h>
#include <db/SqlTransaction.h>
#include <support/TestEngine.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

using namespace rbx;

using namespace Qt::StringLiterals;

namespace {

// Every row of every table, in key order, as text: two databases hold the same data exactly
// when their dumps are equal.
QStringList dump(Database &database)
{
    QStringList lines;
    for (const Schema::Table &table : Schema::tables()) {
        if (table.name == u"VERSAOESQUEMA") // when the schema was made is no data
            continue;
        SqlStatement query(database.sql(), u"SELECT * FROM %1 ORDER BY %2"_s.arg(table.name, table.primaryKey.join(u", "_s)));
        query.exec();
        while (query.next()) {
            QStringList cells;
            for (int i = 0; i < table.columns.size(); ++i) {
                const QVariant value = query.value(i);
                cells << (value.isNull() ? u"<null>"_s : value.toString());
            }
            lines << table.name + u'|' + cells.join(u'|');
        }
    }
    return lines;
}

qint64 count(Database &database, const QString &sql)
{
    SqlStatement query(database.sql(), sql);
    query.exec();
    return query.next() ? query.value(0).toLongLong() : -1;
}

struct ToolRun
{
    int exitCode = -1;
    QString output; // standard output and error
};

ToolRun runTool(const QStringList &arguments)
{
    QProcess tool;
    tool.start(QStringLiteral(RBX_DB_TOOL), arguments);
    if (!tool.waitForFinished(120000) || tool.exitStatus() != QProcess::NormalExit)
        return {};
    return {tool.exitCode(), QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError())};
}

QStringList dumpOf(const QString &url)
{
    auto database = Database::open(url, u"tool-dump"_s, Database::Role::Reader);
    return dump(*database);
}

} // namespace

class TestDb final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        RBX_REQUIRE_TEST_ENGINE();
        m_demo = std::make_unique<DemoDatabase>();
        QVERIFY2(m_demo->isValid(), qPrintable(m_demo->errorString()));
        m_db = m_demo->open(u"tst_db"_s);
    }

    void cleanupTestCase()
    {
        m_db.reset();
        m_demo.reset();
    }

    void schemaIsCreatedOnceAndLeftAlone()
    {
        ScratchDatabase scratch(u"schema"_s);
        auto database = Database::open(scratch.url(), u"schema-scratch"_s);
        QCOMPARE(Schema::missingTables(*database).size(), Schema::tables().size());
        Schema::create(*database);
        QVERIFY(Schema::missingTables(*database).isEmpty());
        // and what the lookups' texts of the product call (PARAM and INSTR on Firebird)
        QVERIFY(database->dialect().missingRoutines(database->sql()).isEmpty());
        execSql(database->sql(), u"INSERT INTO DIETPADR (CDDIETPAD, DSDIETPAD, IDFORMDIET) VALUES ('0101', 'x', '1')"_s);
        Schema::create(*database); // existing tables and their rows stay
        QCOMPARE(count(*database, u"SELECT COUNT(*) FROM DIETPADR"_s), 1);
        // a column a later schema brought reaches a table already there
        const bool firebird = database->dialect().name() == u"Firebird";
        execSql(database->sql(), firebird ? u"ALTER TABLE EXECCOPIA DROP DSERRO"_s : u"ALTER TABLE EXECCOPIA DROP COLUMN DSERRO"_s);
        QCOMPARE(Schema::missingColumns(*database).size(), 1);
        Schema::create(*database);
        QVERIFY(Schema::missingColumns(*database).isEmpty());
    }

    // A database of a release before versions is brought to the current one once, its runs
    // numbered by the database after the highest it held; a later version is refused.
    void schemaVersionsMoveForwardOnly()
    {
        ScratchDatabase scratch(u"versions"_s);
        auto database = Database::open(scratch.url(), u"versions-scratch"_s);
        QCOMPARE(Schema::storedVersion(*database), std::nullopt);
        Schema::create(*database);
        QCOMPARE(Schema::storedVersion(*database), Schema::CurrentVersion);

        const bool firebird = database->dialect().name() == u"Firebird";
        execSql(database->sql(), u"DROP TABLE VERSAOESQUEMA"_s);
        if (firebird)
            execSql(database->sql(), u"DROP SEQUENCE SEQ_EXECCOPIA"_s);
        execSql(database->sql(), u"INSERT INTO EXECCOPIA (IDEXECUCAO, CDFILIAL, DTINICIO, IDSITUACAO) "
                                 u"VALUES (7, '0001', CURRENT_TIMESTAMP, 'C')"_s);
        QCOMPARE(Schema::storedVersion(*database), 0);
        QList<int> steps;
        Schema::upgrade(*database, [&steps](int version) { steps << version; });
        QCOMPARE(steps, (QList<int>{1, 2}));
        Schema::upgrade(*database);
        QCOMPARE(count(*database, u"SELECT COUNT(*) FROM VERSAOESQUEMA"_s), Schema::CurrentVersion);
        SqlStatement next(database->sql(), u"INSERT INTO EXECCOPIA (IDEXECUCAO, CDFILIAL, DTINICIO, IDSITUACAO) "
                                           u"VALUES (%1, '0001', CURRENT_TIMESTAMP, 'A') RETURNING IDEXECUCAO"_s.arg(
                                               database->dialect().nextSerial(u"EXECCOPIA"_s)));
        QVERIFY(next.exec().next());
        QCOMPARE(next.value(0).toLongLong(), 8);
        next.finish();

        execSql(database->sql(), u"INSERT INTO VERSAOESQUEMA (NRVERSAO, DTAPLICADA) VALUES (99, CURRENT_TIMESTAMP)"_s);
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, Schema::create(*database));
        QVERIFY(!Schema::versionRefusal(99, scratch.url()).isEmpty());
    }

    void keysAreEnforced_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::newRow("SERVINTE key twice")
            << u"INSERT INTO SERVINTE (CDPACIENTE, DTSERVINTE, NRSEQUSERV, CDFILIAL, CDSERVFILI, CDDIETPAD)"
               " SELECT CDPACIENTE, DTSERVINTE, NRSEQUSERV, CDFILIAL, CDSERVFILI, '0102' FROM SERVINTE"_s;
        QTest::newRow("SERVINTE same patient, date, branch, service and diet")
            << u"INSERT INTO SERVINTE (CDPACIENTE, DTSERVINTE, NRSEQUSERV, CDFILIAL, CDSERVFILI, CDDIETPAD)"
               " SELECT CDPACIENTE, DTSERVINTE, '99', CDFILIAL, CDSERVFILI, CDDIETPAD FROM SERVINTE"_s;
        QTest::newRow("CONFESCO item of no service")
            << u"INSERT INTO CONFESCO (CDPACIENTE, DTSERVINTE, NRSEQUSERV, CDSEQUCOPR, CDFILIAL)"
               " VALUES ('000000000001', '1999-01-01 00:00:00.000', '01', '0001', '0001')"_s;
        QTest::newRow("SERVINTE of an unknown service")
            << u"INSERT INTO SERVINTE (CDPACIENTE, DTSERVINTE, NRSEQUSERV, CDFILIAL, CDSERVFILI, CDDIETPAD)"
               " VALUES ('000000000001', '1999-01-01 00:00:00.000', '01', '0001', '99999', '0101')"_s;
        QTest::newRow("NUTRICIO without operator")
            << u"INSERT INTO NUTRICIO (CDFILIAL, CDNUTRICIO) VALUES ('0001', '999')"_s;
    }

    void keysAreEnforced()
    {
        QFETCH(QString, statement);
        SqlTransaction transaction(*m_db);
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, execSql(m_db->sql(), statement));
    }

    void columnsFitThePacketLayouts_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::addColumn<int>("layoutType");
        QTest::addColumn<int>("size");
        auto add = [](const QString &table, const QList<CopyService::FieldLayout> &layout, const QStringList &only = {}) {
            for (const CopyService::FieldLayout &field : layout) {
                if (!only.isEmpty() && !only.contains(field.name))
                    continue;
                QTest::addRow("%s.%s", qPrintable(table), qPrintable(field.name))
                    << table << field.name << int(field.type) << field.size;
            }
        };
        add(u"SERVINTE"_s, CopyService::servInteLayout());
        add(u"CONFESCO"_s, CopyService::confescoLayout());
        add(u"NUTRICIO"_s, CopyService::nutricioLayout());
        add(u"SERVINTE"_s, CopyService::nrServInteLayout());
        add(u"CONFESCO"_s, CopyService::nrConfescoLayout());
        add(u"PACIENTE"_s, CopyService::pacienteLayout(), {u"CDPACIENTE"_s, u"NMPACIENTE"_s, u"DTNASCPACI"_s});
        add(u"LEITO"_s, CopyService::pacienteLayout(), {u"NMLEITO"_s});
        add(u"PADRAOSERV"_s, CopyService::pacienteLayout(), {u"NMSERPADDIE"_s});
        add(u"INTERNAC"_s, CopyService::pacienteLayout(), {u"DTINTERNA"_s});
    }

    void columnsFitThePacketLayouts()
    {
        QFETCH(QString, table);
        QFETCH(QString, column);
        QFETCH(int, layoutType);
        QFETCH(int, size);
        const Schema::Column *found = Schema::table(table).findColumn(column);
        QVERIFY(found);
        switch (Wire::FieldType(layoutType)) {
        case Wire::FieldType::String:
        case Wire::FieldType::FixedString:
            QVERIFY(found->type == Schema::ColumnType::Text || found->type == Schema::ColumnType::FixedText);
            QCOMPARE(found->size, size);
            break;
        case Wire::FieldType::DateTime: QVERIFY(found->type == Schema::ColumnType::DateTime); break;
        case Wire::FieldType::Float:
            QVERIFY(found->type == Schema::ColumnType::Float || found->type == Schema::ColumnType::Serial
                    || found->type == Schema::ColumnType::SerialReference);
            break;
        }
    }

    // widths the screen's lookups declare for their result columns
    void lookupColumnsFitTheScreen_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::addColumn<int>("most");
        QTest::newRow("SERVICO.CDSERVFILI") << u"SERVICO"_s << u"CDSERVFILI"_s << 5;
        QTest::newRow("SERVICO.NMSERVICO") << u"SERVICO"_s << u"NMSERVICO"_s << 40;
        QTest::newRow("DIETPADR.CDDIETPAD") << u"DIETPADR"_s << u"CDDIETPAD"_s << 4;
        QTest::newRow("DIETPADR.DSDIETPAD") << u"DIETPADR"_s << u"DSDIETPAD"_s << 50;
        QTest::newRow("ANDAR.NMANDAR") << u"ANDAR"_s << u"NMANDAR"_s << 40;
        QTest::newRow("ALA.CDALA") << u"ALA"_s << u"CDALA"_s << 12;
        QTest::newRow("ALA.NMALA") << u"ALA"_s << u"NMALA"_s << 40;
        QTest::newRow("LEITO.CDLEITO") << u"LEITO"_s << u"CDLEITO"_s << 12;
        QTest::newRow("LEITO.NMLEITO") << u"LEITO"_s << u"NMLEITO"_s << 40;
        QTest::newRow("LEITO.CDALA") << u"LEITO"_s << u"CDALA"_s << 12;
    }

    void lookupColumnsFitTheScreen()
    {
        QFETCH(QString, table);
        QFETCH(QString, column);
        QFETCH(int, most);
        const Schema::Column &found = Schema::column(table, column);
        QVERIFY(found.size >= 1);
        QVERIFY2(found.size <= most, qPrintable(u"%1 wide"_s.arg(found.size)));
        // and the demo never stores more than the column holds
        SqlStatement values(m_db->sql(), u"SELECT %1 FROM %2"_s.arg(column, table));
        values.exec();
        while (values.next())
            QVERIFY2(values.value(0).toString().size() <= found.size, qPrintable(values.value(0).toString()));
    }

    void urls_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("problem"); // part of the message, empty when the URL is good
        QTest::newRow("sqlite file") << u"sqlite:/tmp/x.db"_s << QString();
        QTest::newRow("sqlite in memory") << u"sqlite::memory:"_s << QString();
        QTest::newRow("sqlite without path") << u"sqlite:"_s << u"sem caminho"_s;
        QTest::newRow("firebird") << u"firebird://localhost/var/lib/firebird/data/x.fdb"_s << QString();
        QTest::newRow("firebird with port") << u"firebird://127.0.0.1:3051/x.fdb"_s << QString();
        QTest::newRow("firebird IPv6") << u"firebird://[::1]:3050/x.fdb"_s << QString();
        QTest::newRow("firebird without path") << u"firebird://localhost/"_s << u"caminho"_s;
        QTest::newRow("firebird without server") << u"firebird:///x.fdb"_s << u"sem servidor"_s;
        QTest::newRow("firebird empty port") << u"firebird://localhost:/x.fdb"_s << u"porta vazia"_s;
        QTest::newRow("firebird port out of range") << u"firebird://localhost:65536/x.fdb"_s << u"porta"_s;
        QTest::newRow("firebird port not a number") << u"firebird://localhost:fb/x.fdb"_s << u"porta"_s;
        QTest::newRow("firebird credentials in the URL") << u"firebird://sysdba:segredo@localhost/x.fdb"_s
                                                         << u"ISC_PASSWORD"_s;
        QTest::newRow("other product") << u"mysql://localhost/x"_s << u"não suportado"_s;
        QTest::newRow("no scheme") << u"/tmp/x.db"_s << u"inválida"_s;
        QTest::newRow("empty") << QString() << u"inválida"_s;
    }

    void urls()
    {
        QFETCH(QString, url);
        QFETCH(QString, problem);
        const QString message = Database::checkUrl(url);
        if (problem.isEmpty())
            QVERIFY2(message.isEmpty(), qPrintable(message));
        else
            QVERIFY2(message.contains(problem), qPrintable(message));
        QVERIFY2(!message.contains(u"segredo"_s), qPrintable(message)); // a password is never repeated
        if (!problem.isEmpty())
            QVERIFY_THROWS_EXCEPTION(EDatabaseError, Database::open(url, u"bad-url"_s));
    }

    void openRefusesAMissingFolder()
    {
        QString url = u"sqlite:/nonexistent-rbx-folder/x.db"_s;
        if (TestSupport::engine() == TestSupport::Engine::Firebird) {
            // the run's server, a folder it does not have
            const auto server = FirebirdServer::parseUrl(qEnvironmentVariable("RBX_FIREBIRD_URL_BASE") + u"/x"_s, nullptr);
            QVERIFY(server);
            url = u"firebird://%1:%2/nonexistent-rbx-folder/x.fdb"_s.arg(server->host).arg(server->port);
        }
        try {
            Database::open(url, u"missing-folder"_s);
            QFAIL("opened a database in a folder that does not exist");
        } catch (const EDatabaseError &error) {
            QVERIFY2(error.message().contains(u"/nonexistent-rbx-folder"_s), qPrintable(error.message()));
        }
        // the failed attempt leaves no connection behind under that name
        QVERIFY(!QSqlDatabase::contains(u"missing-folder"_s));
    }

    void sessionIsSetUp()
    {
        QCOMPARE(m_db->dialect().name(), TestSupport::engineName());
        if (TestSupport::engine() == TestSupport::Engine::Firebird) {
            // texts cross the wire as UTF-8 and are stored as UTF-8
            SqlStatement session(m_db->sql(), u"SELECT C.RDB$CHARACTER_SET_NAME FROM MON$ATTACHMENTS A"
                                              " JOIN RDB$CHARACTER_SETS C ON C.RDB$CHARACTER_SET_ID = A.MON$CHARACTER_SET_ID"
                                              " WHERE A.MON$ATTACHMENT_ID = CURRENT_CONNECTION"_s);
            session.exec();
            QVERIFY(session.next());
            QCOMPARE(session.value(0).toString().trimmed(), u"UTF8"_s);
            SqlStatement stored(m_db->sql(), u"SELECT RDB$CHARACTER_SET_NAME FROM RDB$DATABASE"_s);
            stored.exec();
            QVERIFY(stored.next());
            QCOMPARE(stored.value(0).toString().trimmed(), u"UTF8"_s);
            return;
        }
        SqlStatement journal(m_db->sql(), u"PRAGMA journal_mode"_s);
        journal.exec();
        QVERIFY(journal.next());
        QCOMPARE(journal.value(0).toString(), u"wal"_s);
        SqlStatement keys(m_db->sql(), u"PRAGMA foreign_keys"_s);
        keys.exec();
        QVERIFY(keys.next());
        QCOMPARE(keys.value(0).toInt(), 1);
    }

    void datesSurviveStorage_data()
    {
        QTest::addColumn<double>("ole");
        QTest::newRow("demo day") << OleDate::fromDate(QDate(2024, 3, 14));
        QTest::newRow("08:30") << OleDate::fromDate(QDate(2024, 3, 14)) + 8.5 / 24;
        QTest::newRow("a millisecond before midnight") << OleDate::fromDate(QDate(2024, 3, 14)) + 86399999.0 / 86400000.0;
        QTest::newRow("the epoch") << 0.0;
        QTest::newRow("before the epoch, 06:00") << -1.25;
        QTest::newRow("year 100") << -657434.0;
        QTest::newRow("year 9999") << 2958465.5;
    }

    void datesSurviveStorage()
    {
        QFETCH(double, ole);
        const SqlDialect &dialect = m_db->dialect();
        const std::optional<double> back = dialect.oleDate(dialect.dateTimeValue(ole));
        QVERIFY(back);
        QVERIFY2(std::abs(*back - ole) < 0.5 / 86400000.0, qPrintable(u"%1 came back as %2"_s.arg(ole, 0, 'f', 12).arg(*back, 0, 'f', 12)));
        // and through a column of the database
        SqlTransaction undone(*m_db);
        SqlStatement insert(m_db->sql(), u"INSERT INTO PACIENTE (CDPACIENTE, NMPACIENTE, DTNASCPACI) VALUES ('D', 'x', :D)"_s);
        insert.bind(u":D"_s, dialect.dateTimeValue(ole)).exec();
        SqlStatement read(m_db->sql(), u"SELECT DTNASCPACI FROM PACIENTE WHERE CDPACIENTE = 'D'"_s);
        read.exec();
        QVERIFY(read.next());
        const std::optional<double> stored = dialect.oleDate(read.value(0));
        QVERIFY(stored);
        QVERIFY2(std::abs(*stored - ole) < 0.5 / 86400000.0, qPrintable(u"%1 was stored as %2"_s.arg(ole, 0, 'f', 12).arg(*stored, 0, 'f', 12)));
    }

    void storedDatesOrderAsTime()
    {
        const SqlDialect &dialect = m_db->dialect();
        const double day = OleDate::fromDate(QDate(2024, 3, 14));
        SqlTransaction undone(*m_db);
        SqlStatement insert(m_db->sql(), u"INSERT INTO PACIENTE (CDPACIENTE, NMPACIENTE, DTNASCPACI) VALUES (:C, 'x', :D)"_s);
        const QList<std::pair<QString, double>> moments{{u"O3"_s, day + 1}, {u"O1"_s, day + 0.25}, {u"O2"_s, day + 0.9}};
        for (const auto &[code, moment] : moments)
            insert.bind(u":C"_s, code).bind(u":D"_s, dialect.dateTimeValue(moment)).exec();
        SqlStatement ordered(m_db->sql(), u"SELECT CDPACIENTE FROM PACIENTE WHERE CDPACIENTE IN ('O1', 'O2', 'O3')"
                                          " AND DTNASCPACI > :FROM ORDER BY DTNASCPACI"_s);
        ordered.bind(u":FROM"_s, dialect.dateTimeValue(day)).exec();
        QStringList codes;
        while (ordered.next())
            codes << ordered.value(0).toString();
        QCOMPARE(codes, (QStringList{u"O1"_s, u"O2"_s, u"O3"_s}));
        QVERIFY(!dialect.oleDate(u"14/03/2024"_s));
        QVERIFY(!dialect.oleDate(u"2024-13-01 00:00:00.000"_s));
        QVERIFY(!dialect.oleDate(u"2024-02-30 00:00:00.000"_s));
        QVERIFY(!dialect.oleDate(u"2024-03-14 08:30:00,000"_s));
        if (TestSupport::engine() == TestSupport::Engine::Sqlite) { // stored as text in one form
            QCOMPARE(dialect.dateTimeValue(day + 8.5 / 24).toString(), u"2024-03-14 08:30:00.000"_s);
            QCOMPARE(dialect.dateTimeValue(-657434.0).toString(), u"0100-01-01 00:00:00.000"_s);
        }
    }

    // One filter group of getServInte as the dialect writes it: the flag "T" passes every code,
    // any other flag reads the list, where a code passes with "_" on both sides; lists of any
    // length are data, never SQL.
    void groupPassesAsTheServiceNeeds_data()
    {
        QTest::addColumn<QString>("flag");
        QTest::addColumn<QString>("list");
        QTest::addColumn<QStringList>("passing"); // of the codes A, AB and B
        const QStringList all{u"A"_s, u"AB"_s, u"B"_s};
        QTest::newRow("all flag") << u"T"_s << QString() << all;
        QTest::newRow("all flag despite a list") << u"T"_s << u"_B_"_s << all;
        QTest::newRow("list flag") << u"X"_s << u"_AB_"_s << QStringList{u"AB"_s};
        QTest::newRow("two codes") << u"X"_s << u"_A__B_"_s << QStringList{u"A"_s, u"B"_s};
        QTest::newRow("two codes sharing an underscore") << u"X"_s << u"_A_B_"_s << QStringList{u"A"_s, u"B"_s};
        QTest::newRow("empty list") << u"X"_s << QString() << QStringList{};
        QTest::newRow("no flag at all") << QString() << u"_A_"_s << QStringList{u"A"_s};
        QTest::newRow("T with a blank is no all flag") << u"T "_s << u"_B_"_s << QStringList{u"B"_s};
        QTest::newRow("lower-case t is no all flag") << u"t"_s << u"_B_"_s << QStringList{u"B"_s};
        QTest::newRow("TX is no all flag") << u"TX"_s << QString() << QStringList{};
        QTest::newRow("T as the list") << u"X"_s << u"T"_s << QStringList{};
        QTest::newRow("code without underscores") << u"X"_s << u"AB"_s << QStringList{};
        QTest::newRow("180003 characters") << u"X"_s << u"_ZZZZ_"_s.repeated(30000) + u"_AB_"_s << QStringList{u"AB"_s};
        QTest::newRow("SQL in the list") << u"X"_s << u"_' OR '1'='1_"_s << QStringList{};
    }

    void groupPassesAsTheServiceNeeds()
    {
        QFETCH(QString, flag);
        QFETCH(QString, list);
        QFETCH(QStringList, passing);
        SqlTransaction undone(*m_db);
        for (const QString &code : {u"A"_s, u"AB"_s, u"B"_s})
            execSql(m_db->sql(), u"INSERT INTO ALA (CDFILIAL, CDALA, NMALA) VALUES ('0009', '%1', 'x')"_s.arg(code));
        SqlStatement query(m_db->sql(), u"SELECT CDALA FROM ALA WHERE CDFILIAL = '0009' AND %1 ORDER BY CDALA"_s.arg(
                                            m_db->dialect().groupPasses(u":FLAG"_s, u":LIST"_s, u"CDALA"_s)));
        query.bind(u":FLAG"_s, flag).bind(u":LIST"_s, list).exec();
        QStringList found;
        while (query.next())
            found << query.value(0).toString();
        QCOMPARE(found, passing);
    }

    void transactionRollsBackWhenLeftByAnException()
    {
        const qint64 before = count(*m_db, u"SELECT COUNT(*) FROM DIETPADR"_s);
        try {
            SqlTransaction transaction(*m_db);
            execSql(m_db->sql(), u"INSERT INTO DIETPADR (CDDIETPAD, DSDIETPAD, IDFORMDIET) VALUES ('9999', 'x', '1')"_s);
            QCOMPARE(count(*m_db, u"SELECT COUNT(*) FROM DIETPADR"_s), before + 1);
            throw EValidationError(u"stop"_s);
        } catch (const EValidationError &) {
        }
        QCOMPARE(count(*m_db, u"SELECT COUNT(*) FROM DIETPADR"_s), before);
    }

    void demoIsDeterministic()
    {
        DemoDatabase again;
        QVERIFY2(again.isValid(), qPrintable(again.errorString()));
        auto other = again.open(u"demo-again"_s);
        const QStringList first = dump(*m_db);
        QVERIFY(first.size() > 300);
        QCOMPARE(dump(*other), first);

        DemoOptions seeded = TestSupport::demoOptions();
        seeded.seed = 7;
        DemoDatabase different(seeded);
        QVERIFY2(different.isValid(), qPrintable(different.errorString()));
        auto third = different.open(u"demo-other-seed"_s);
        QVERIFY(dump(*third) != first);
    }

    void demoHoldsWhatTheScreenNeeds_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("some"); // true: at least one row counts; false: none may
        const QString onDate = u"DTSERVINTE = '2024-03-14 00:00:00.000'"_s;
        QTest::newRow("services of branch 0001") << u"SELECT COUNT(*) FROM SERVICO WHERE CDFILIAL = '0001'"_s << true;
        QTest::newRow("services of branch 0002") << u"SELECT COUNT(*) FROM SERVICO WHERE CDFILIAL = '0002'"_s << true;
        QTest::newRow("enteral services") << u"SELECT COUNT(*) FROM SERVICO WHERE IDTPSERVHOSP = '1'"_s << true;
        QTest::newRow("lactário services") << u"SELECT COUNT(*) FROM SERVICO WHERE IDTPSERVHOSP = '2'"_s << true;
        QTest::newRow("diets of both formulations")
            << u"SELECT COUNT(DISTINCT IDFORMDIET) - 1 FROM DIETPADR WHERE IDFORMDIET IN ('1', '2')"_s << true;
        QTest::newRow("diet linked across modes")
            << u"SELECT COUNT(*) FROM DIETSERV S JOIN SERVICO V USING (CDFILIAL, CDSERVFILI)"
               " JOIN DIETPADR D USING (CDDIETPAD) WHERE V.IDTPSERVHOSP = D.IDFORMDIET"_s
            << false;
        QTest::newRow("ADMIN nutritionist of 0001")
            << u"SELECT COUNT(*) FROM NUTRICIO WHERE CDOPERADOR = 'ADMIN' AND CDFILIAL = '0001'"_s << true;
        QTest::newRow("VISITA nutritionist nowhere") << u"SELECT COUNT(*) FROM NUTRICIO WHERE CDOPERADOR = 'VISITA'"_s << false;
        QTest::newRow("in-patients") << u"SELECT COUNT(*) FROM INTERNAC WHERE DTALTA IS NULL"_s << true;
        QTest::newRow("discharged") << u"SELECT COUNT(*) FROM INTERNAC WHERE DTALTA IS NOT NULL"_s << true;
        QTest::newRow("two open stays of one patient")
            << u"SELECT COUNT(*) FROM (SELECT CDPACIENTE FROM INTERNAC WHERE DTALTA IS NULL GROUP BY CDPACIENTE HAVING COUNT(*) > 1) X"_s
            << false;
        QTest::newRow("one bed for two in-patients")
            << u"SELECT COUNT(*) FROM (SELECT CDFILIAL, CDLEITO FROM INTERNAC WHERE DTALTA IS NULL GROUP BY 1, 2 HAVING COUNT(*) > 1) X"_s
            << false;
        QTest::newRow("discharged patient with services on the date")
            << u"SELECT COUNT(*) FROM SERVINTE S WHERE "_s + onDate
                   + u" AND NOT EXISTS (SELECT 1 FROM INTERNAC I WHERE I.CDPACIENTE = S.CDPACIENTE AND I.DTALTA IS NULL)"_s
            << true;
        QTest::newRow("services without items")
            << u"SELECT COUNT(*) FROM SERVINTE S WHERE "_s + onDate
                   + u" AND NOT EXISTS (SELECT 1 FROM CONFESCO C WHERE C.CDPACIENTE = S.CDPACIENTE"
                     " AND C.DTSERVINTE = S.DTSERVINTE AND C.NRSEQUSERV = S.NRSEQUSERV AND C.CDFILIAL = S.CDFILIAL)"_s
            << true;
        QTest::newRow("services with more than five items")
            << u"SELECT COUNT(*) FROM (SELECT 1 AS ONE FROM CONFESCO GROUP BY CDPACIENTE, DTSERVINTE, NRSEQUSERV, CDFILIAL"
               " HAVING COUNT(*) > 5) X"_s
            << false;
        QTest::newRow("services with five items")
            << u"SELECT COUNT(*) FROM (SELECT 1 AS ONE FROM CONFESCO GROUP BY CDPACIENTE, DTSERVINTE, NRSEQUSERV, CDFILIAL"
               " HAVING COUNT(*) = 5) X"_s
            << true;
        QTest::newRow("items without consumption date") << u"SELECT COUNT(*) FROM CONFESCO WHERE DTCONSCONF IS NULL"_s << true;
        QTest::newRow("items without a quantity")
            << u"SELECT COUNT(*) FROM CONFESCO WHERE QTSERVCONF IS NULL OR QTPRATCONF IS NULL"_s << true;
        QTest::newRow("items consumed the next day")
            << TestSupport::bySqlEngine(u"SELECT COUNT(*) FROM CONFESCO WHERE substr(DTCONSCONF, 1, 10) > substr(DTSERVINTE, 1, 10)"_s,
                                        u"SELECT COUNT(*) FROM CONFESCO WHERE CAST(DTCONSCONF AS DATE) > CAST(DTSERVINTE AS DATE)"_s)
            << true;
        QTest::newRow("services without weight") << u"SELECT COUNT(*) FROM SERVINTE WHERE NRSERVPESO IS NULL"_s << true;
        QTest::newRow("services on the day before")
            << u"SELECT COUNT(*) FROM SERVINTE WHERE DTSERVINTE = '2024-03-13 00:00:00.000'"_s << true;
        const QString length = TestSupport::bySqlEngine(u"length"_s, u"CHAR_LENGTH"_s);
        QTest::newRow("codes shorter than their column")
            << u"SELECT COUNT(*) FROM SERVINTE WHERE %1(CDPACIENTE) <> 12 OR %1(CDSERVFILI) <> 5"
               " OR %1(CDDIETPAD) <> 4 OR %1(NRSEQUSERV) <> 2 OR %1(CDFILIAL) <> 4"_s.arg(length)
            << false;
        QTest::newRow("accented names")
            << TestSupport::bySqlEngine(u"SELECT COUNT(*) FROM PACIENTE WHERE NMPACIENTE GLOB '*[ãçéíóúâêôÁÂÍÓ]*'"_s,
                                        u"SELECT COUNT(*) FROM PACIENTE WHERE NMPACIENTE SIMILAR TO '%[ãçéíóúâêôÁÂÍÓ]%'"_s)
            << true;
        QTest::newRow("observation of the brief")
            << u"SELECT COUNT(*) FROM CONFESCO WHERE DSOBSCONF = 'Diluir em água filtrada; infusão contínua'"_s << true;
    }

    void demoHoldsWhatTheScreenNeeds()
    {
        QFETCH(QString, sql);
        QFETCH(bool, some);
        const qint64 found = count(*m_db, sql);
        if (some)
            QVERIFY2(found > 0, qPrintable(u"none found"_s));
        else
            QCOMPARE(found, 0);
    }

    void demoScalesToTwoThousandPatients()
    {
        DemoDatabase big(TestSupport::demoOptions(2000));
        QVERIFY2(big.isValid(), qPrintable(big.errorString()));
        QCOMPARE(big.summary().patients, 2000);
        auto database = big.open(u"demo-big"_s);
        QCOMPARE(count(*database, u"SELECT COUNT(*) FROM PACIENTE"_s), 2000);
        QCOMPARE(count(*database, u"SELECT COUNT(DISTINCT CDPACIENTE) FROM INTERNAC WHERE DTALTA IS NULL"_s),
                 big.summary().inPatients);
        QVERIFY(big.summary().services > 1000);
        QCOMPARE(count(*database, u"SELECT COUNT(*) FROM CONFESCO WHERE DTSERVINTE = '2024-03-14 00:00:00.000'"_s),
                 big.summary().items);
    }

    void demoRefusesWhatItCannotDo_data()
    {
        QTest::addColumn<int>("patients");
        QTest::addColumn<bool>("onDemo"); // into the database that already holds the demo
        QTest::newRow("no patients") << 0 << false;
        QTest::newRow("more than the maximum") << DemoHospital::MaxPatients + 1 << false;
        QTest::newRow("a database with data") << 40 << true;
    }

    void demoRefusesWhatItCannotDo()
    {
        QFETCH(int, patients);
        QFETCH(bool, onDemo);
        const QStringList before = dump(*m_db);
        ScratchDatabase scratch(u"refused"_s);
        auto empty = Database::open(scratch.url(), u"demo-refused"_s);
        Database &target = onDemo ? *m_db : *empty;
        QVERIFY_THROWS_EXCEPTION(EHouseError, DemoHospital::create(target, TestSupport::demoOptions(patients)));
        QCOMPARE(dump(*m_db), before);
    }

    void toolCreatesTheDemo_data()
    {
        QTest::addColumn<QStringList>("arguments"); // URL stands for a database that does not exist yet
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("output");
        QTest::newRow("demo") << QStringList{u"demo"_s, u"URL"_s, u"--patients"_s, u"12"_s, u"--date"_s, u"2024-01-02"_s}
                              << 0 << u"hospital de demonstração em 2024-01-02: 12 pacientes"_s;
        QTest::newRow("schema only") << QStringList{u"schema"_s, u"URL"_s} << 0 << u"esquema pronto"_s;
        QTest::newRow("bad patients") << QStringList{u"demo"_s, u"URL"_s, u"--patients"_s, u"lots"_s} << 1
                                      << u"--patients"_s;
        QTest::newRow("bad date") << QStringList{u"demo"_s, u"URL"_s, u"--date"_s, u"14/03/2024"_s} << 1 << u"--date"_s;
        QTest::newRow("firebird URL without path") << QStringList{u"demo"_s, u"firebird://h/"_s} << 1 << u"caminho"_s;
        QTest::newRow("unknown command") << QStringList{u"drop"_s, u"URL"_s} << 1 << u"uso"_s;
    }

    void toolCreatesTheDemo()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, output);
        ScratchDatabase scratch(u"tool"_s);
        arguments.replaceInStrings(u"URL"_s, scratch.url());
        QProcess tool;
        tool.start(QStringLiteral(RBX_DB_TOOL), arguments);
        QVERIFY(tool.waitForFinished(60000));
        const QString text = QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError());
        QCOMPARE(tool.exitCode(), exitCode);
        QVERIFY2(text.contains(output), qPrintable(text));
        if (exitCode == 0) { // the tool made the database where there was none, and filled it
            auto made = Database::open(scratch.url(), u"tool-made"_s);
            QVERIFY(Schema::missingTables(*made).isEmpty());
            QCOMPARE(count(*made, u"SELECT COUNT(*) FROM PACIENTE"_s), arguments.contains(u"12"_s) ? 12 : 0);
        }
    }

    void toolBacksUpAndRestoresOnlyOverAnEmptyDatabaseUnlessForced()
    {
        QTemporaryDir dir;
        const QString backup = dir.filePath(u"rbx53207.copia"_s);
        const QStringList origin = dump(*m_db);
        const ToolRun taken = runTool({u"backup"_s, m_demo->url(), backup});
        QCOMPARE(taken.exitCode, 0);
        QVERIFY2(taken.output.contains(u"cópia de segurança gravada em %1"_s.arg(backup)), qPrintable(taken.output));
        QVERIFY2(taken.output.contains(u"%1 serviços"_s.arg(count(*m_db, u"SELECT COUNT(*) FROM SERVINTE"_s))),
                 qPrintable(taken.output));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{u"rbx53207.copia"_s}); // one file, no log beside it

        // a database that does not exist yet is restored without asking
        ScratchDatabase target(u"restored"_s);
        const ToolRun first = runTool({u"restore"_s, backup, target.url()});
        QCOMPARE(first.exitCode, 0);
        QVERIFY2(first.output.contains(u"restaurada"_s), qPrintable(first.output));
        QCOMPARE(dumpOf(target.url()), origin);

        // one holding prescriptions is left as it is...
        {
            auto changed = Database::open(target.url(), u"tool-change"_s);
            execSql(changed->sql(), u"DELETE FROM CONFESCO WHERE CDSEQUCOPR = (SELECT MIN(CDSEQUCOPR) FROM CONFESCO)"_s);
        }
        const QStringList changed = dumpOf(target.url());
        QVERIFY(changed != origin);
        const ToolRun refused = runTool({u"restore"_s, backup, target.url()});
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.output.contains(u"--force"_s), qPrintable(refused.output));
        QCOMPARE(dumpOf(target.url()), changed);

        // ...unless forced; and a file that is no backup never touches it
        const QString notABackup = dir.filePath(u"texto"_s);
        QFile text(notABackup);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write(QByteArray(8192, 'x'));
        text.close();
        QCOMPARE(runTool({u"restore"_s, notABackup, target.url(), u"--force"_s}).exitCode, 1);
        QCOMPARE(dumpOf(target.url()), changed);
        QCOMPARE(runTool({u"restore"_s, backup, target.url(), u"--force"_s}).exitCode, 0);
        QCOMPARE(dumpOf(target.url()), origin);
    }

    // The previous release's database: check says its version is not this program's (3); upgrade
    // takes the backup it is asked for, then the steps; check is then content.
    void toolUpgradesThePreviousReleaseAfterABackup()
    {
        if (TestSupport::engine() == TestSupport::Engine::Firebird) {
            // as a release before versions left it; Firebird's steps commit apart: no upgrade
            // without a backup first
            ScratchDatabase older(u"older"_s);
            QCOMPARE(runTool({u"schema"_s, older.url()}).exitCode, 0);
            {
                auto database = Database::open(older.url(), u"older-made"_s);
                execSql(database->sql(), u"DROP TABLE VERSAOESQUEMA"_s);
            }
            const ToolRun refused = runTool({u"upgrade"_s, older.url()});
            QCOMPARE(refused.exitCode, 1);
            QVERIFY2(refused.output.contains(u"--backup"_s), qPrintable(refused.output));
            QCOMPARE(runTool({u"check"_s, older.url()}).exitCode, 3);
            QTemporaryDir dir;
            const ToolRun upgraded = runTool({u"upgrade"_s, older.url(), u"--backup"_s, dir.filePath(u"antes.fbk"_s)});
            QVERIFY2(upgraded.exitCode == 0, qPrintable(upgraded.output));
            QVERIFY(QFile::exists(dir.filePath(u"antes.fbk"_s)));
            QCOMPARE(runTool({u"check"_s, older.url()}).exitCode, 0);
            return;
        }
        QTemporaryDir dir;
        const QString path = dir.filePath(u"0.1.sqlite"_s), backup = dir.filePath(u"antes.db"_s);
        QVERIFY(QFile::copy(QStringLiteral(RBX_FIXTURE_DIR) + u"/rbx53207-0.1.sqlite"_s, path));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        const ToolRun older = runTool({u"check"_s, u"sqlite:"_s + path});
        QCOMPARE(older.exitCode, 3);
        QVERIFY2(older.output.contains(u"rbx53207-db upgrade"_s), qPrintable(older.output));
        const ToolRun upgraded = runTool({u"upgrade"_s, u"sqlite:"_s + path, u"--backup"_s, backup});
        QVERIFY2(upgraded.exitCode == 0, qPrintable(upgraded.output));
        QVERIFY2(upgraded.output.contains(u"versão 2: execuções numeradas pelo banco de dados"_s), qPrintable(upgraded.output));
        QCOMPARE(dumpOf(u"sqlite:"_s + backup), dumpOf(u"sqlite:"_s + path));
        QCOMPARE(runTool({u"check"_s, u"sqlite:"_s + path}).exitCode, 0);
        QCOMPARE(runTool({u"check"_s, u"sqlite:"_s + backup}).exitCode, 3);
    }

    void toolChecksIntegrityAndTheDaysPrescriptions()
    {
        DemoOptions options = TestSupport::demoOptions(8);
        options.date = QDate::currentDate();
        DemoDatabase today(options);
        QVERIFY2(today.isValid(), qPrintable(today.errorString()));
        const ToolRun healthy = runTool({u"check"_s, today.url()});
        QCOMPARE(healthy.exitCode, 0);
        QVERIFY2(healthy.output.contains(u"integridade: ok"_s), qPrintable(healthy.output));
        const QString day = u"dd/MM/yyyy"_s;
        QVERIFY2(healthy.output.contains(u"serviços de hoje (%1): %2 com %3 itens"_s.arg(options.date.toString(day))
                                             .arg(today.summary().services)
                                             .arg(today.summary().items)),
                 qPrintable(healthy.output));
        QVERIFY2(healthy.output.contains(u"serviços de ontem (%1): %2 com"_s.arg(options.date.addDays(-1).toString(day))
                                             .arg(today.summary().otherServices)),
                 qPrintable(healthy.output));

        ScratchDatabase missing(u"missing"_s);
        QCOMPARE(runTool({u"check"_s, missing.url()}).exitCode, 1);
        if (TestSupport::engine() != TestSupport::Engine::Sqlite)
            return; // damage is made by writing into the file, which only SQLite's is here

        // garbage over the pages after the first: the file opens, its tables do not hold
        QFile file(today.path());
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.size() > 4 * 4096);
        for (qint64 page = 1; page < file.size() / 4096; page += 2) {
            QVERIFY(file.seek(page * 4096 + 8));
            file.write(QByteArray(64, '\xA5'));
        }
        file.close();
        const ToolRun damaged = runTool({u"check"_s, today.url()});
        QCOMPARE(damaged.exitCode, 2);
        QVERIFY2(damaged.output.contains(u"integridade: FALHOU"_s), qPrintable(damaged.output));

        // nor is a backup of it kept, under any name
        QTemporaryDir dir;
        const QString backup = dir.filePath(u"danificado.copia"_s);
        const ToolRun refused = runTool({u"backup"_s, today.url(), backup});
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.output.contains(u"integridade"_s), qPrintable(refused.output));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
    }

private:
    std::unique_ptr<DemoDatabase> m_demo;
    std::unique_ptr<Database> m_db;
};

QTEST_GUILESS_MAIN(TestDb)
#include "tst_db.moc"
