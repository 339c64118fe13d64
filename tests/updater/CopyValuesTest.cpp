// Values and volume through the table-copy directive (TFrmMain::CopyTable) against
// PostgreSQL: every column type reaches the target as read, and ten thousand rows go over
// with the bar counting them. Without the driver-manager trace, which would slow the copy.
#include <gtest/gtest.h>

#include "odbc/Errors.h"
#include "tests/updater/BarWatch.h"
#include "tests/updater/StepWatch.h"
#include "tests/updater/WindowTestSupport.h"

using namespace testsupport;
using Value = std::optional<std::string>;

namespace {

std::vector<int> Concat(std::vector<int> a, const std::vector<int>& b, const std::vector<int>& c)
{
    a.insert(a.end(), b.begin(), b.end());
    a.insert(a.end(), c.begin(), c.end());
    return a;
}

// 100, 200, ... up to `last`.
std::vector<int> Hundreds(int last)
{
    std::vector<int> steps;
    for (int position = 100; position <= last; position += 100) steps.push_back(position);
    return steps;
}

class CopyValuesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { FreshDatabase(); }

    void SetUp() override
    {
        sql_.Exec("DROP SCHEMA public CASCADE");
        sql_.Exec("CREATE SCHEMA public");
        // Hidden unless a test shows it: the bar takes and keeps its positions all the same.
        form_ = MakeWindow();
        form_->InitDBAndConnect();
    }

    void TearDown() override { ReleaseAndDispatch(std::move(form_)); }

    Sql sql_;
    std::unique_ptr<updater::TFrmMain> form_;
};

TEST_F(CopyValuesTest, EveryTypeArrivesAsReadCharacterValuesWithoutTrailingBlanks)
{
    const char columns[] =
        "(id INTEGER, i INTEGER, b BIGINT, n NUMERIC(18,4), d DOUBLE PRECISION, v VARCHAR(30), c CHAR(10), "
        "dt DATE, ts TIMESTAMP, by BYTEA)";
    sql_.Exec(std::string("CREATE TABLE src ") + columns);
    sql_.Exec(std::string("CREATE TABLE dst ") + columns);
    // Each value one that a lossy reading or binding would change.
    sql_.Exec("INSERT INTO src VALUES "
              "(1, -2147483648, -9223372036854775808, -99999999999999.9999, 1.7976931348623157e308, "
              "'\x80 \xE4\xF6\xFC\xDF \xC4\xD6\xDC \xE9\xA0', 'ab', '0001-01-01', '2024-02-29 23:59:59.123456', "
              "(SELECT string_agg(set_byte('\\x00'::bytea, 0, g), ''::bytea ORDER BY g) FROM generate_series(0, 255) g)),"
              "(2, 2147483647, 9223372036854775807, 0.0001, 5e-324, 'tail \t ', 'padded', '9999-12-31', "
              "'1970-01-01 00:00:00.000001', '\\x00'),"
              "(3, 0, 0, 12345678901234.5678, 0.1, '', ' lead', '2000-02-29', '2000-01-01 12:00:00', '\\x'),"
              "(4, 1, 1, 1, -2.2250738585072014e-308, 'it''s :x', 'x', '2024-01-01', '2024-01-01 00:00:00', '\\x200d0a'),"
              "(5, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)");

    form_->CopyTable(" --COPYTABLE#src=dst#id=id#i=i#b=b#n=n#d=d#v=v#c=c#dt=dt#ts=ts#by=by");

    EXPECT_EQ(sql_.Scalar("SELECT count(*) FROM dst"), Value("5"));
    // Equal in every column but v, which lost its trailing blanks and tab; c is CHAR and pads
    // again. Bytes and doubles compared bit for bit.
    const char differences[] =
        "SELECT count(*) FROM src FULL JOIN dst USING (id) WHERE "
        "src.i IS DISTINCT FROM dst.i OR src.b IS DISTINCT FROM dst.b OR src.n IS DISTINCT FROM dst.n OR "
        "float8send(src.d) IS DISTINCT FROM float8send(dst.d) OR rtrim(src.v, E' \\t') IS DISTINCT FROM dst.v OR "
        "src.c IS DISTINCT FROM dst.c OR src.dt IS DISTINCT FROM dst.dt OR src.ts IS DISTINCT FROM dst.ts OR "
        "src.by IS DISTINCT FROM dst.by OR src.id IS NULL OR dst.id IS NULL";
    EXPECT_EQ(sql_.Scalar(differences), Value("0"));
    EXPECT_EQ(sql_.Scalar("SELECT v FROM dst WHERE id = 2"), Value("tail"));
    EXPECT_EQ(sql_.Scalar("SELECT v FROM dst WHERE id = 1"), Value("\x80 \xE4\xF6\xFC\xDF \xC4\xD6\xDC \xE9\xA0"));
    EXPECT_EQ(sql_.Scalar("SELECT v FROM dst WHERE id = 3"), Value(""));  // empty, not NULL
    EXPECT_EQ(sql_.Scalar("SELECT length(by) FROM dst WHERE id = 1"), Value("256"));
    EXPECT_EQ(sql_.Scalar("SELECT num_nulls(i, b, n, d, v, c, dt, ts, by) FROM dst WHERE id = 5"), Value("9"));
    EXPECT_EQ(sql_.Scalar("SELECT count(*) FROM dst WHERE id < 5 AND num_nulls(i, b, n, d, v, c, dt, ts, by) > 0"),
              Value("0"));
}

// The bar holds every row's position, while its control is told only what a person can see:
// a hundredth of the range at a time, and exactly where the copy stopped.
TEST_F(CopyValuesTest, TenThousandRowsWithTheBarHoldingEachAndPaintingAboutAHundredTimes)
{
    sql_.Exec("CREATE TABLE big_src (id INTEGER, name VARCHAR(20))");
    sql_.Exec("INSERT INTO big_src SELECT g, 'row ' || g FROM generate_series(1, 10000) g");
    form_->Show();
    updater::Delay(20);
    vcl::TProgressBar& bar = form_->ProgressBarInsert;

    struct Case {
        const char* what;
        int failingRow;  // 0: none
        int copied;
        std::vector<int> told;
    } cases[] = {
        {"every row", 0, 10000, Concat({0}, Hundreds(10000), {0})},
        {"row 5050 refused: the control shows the 5049 copied", 5050, 5049, Concat({0}, Hundreds(5000), {5049})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sql_.Exec("DROP TABLE IF EXISTS big_dst");
        sql_.Exec("CREATE TABLE big_dst (id INTEGER CHECK (id <> " + std::to_string(c.failingRow) +
                  "), name VARCHAR(20))");
        bar.SetMax(50);
        bar.SetPosition(7);
        BarWatch watch(bar.Handle());
        StepWatch steps(bar);

        try {
            form_->CopyTable(" --COPYTABLE#big_src=big_dst#id=id#name=name");
            EXPECT_EQ(c.failingRow, 0);
        } catch (const odbc::EODBC& failure) {
            EXPECT_NE(c.failingRow, 0) << failure.Message();
        }

        EXPECT_EQ(sql_.Scalar("SELECT count(*) FROM big_dst"), Value(std::to_string(c.copied)));
        EXPECT_EQ(sql_.Scalar("SELECT count(*) FROM (SELECT * FROM big_dst EXCEPT SELECT * FROM big_src) d"),
                  Value("0"));
        // Each row's INSERT (after the SELECT's) found the bar holding the rows copied before
        // it, and its control less than a hundredth of the range behind.
        ASSERT_EQ(steps.steps.size(), static_cast<std::size_t>(c.copied + 1 + (c.failingRow ? 1 : 0)));
        EXPECT_EQ(steps.Misstep(1, 0, 10000), "");
        EXPECT_EQ(watch.positionsSet, c.told);
        EXPECT_GE(watch.paints.size(), c.told.size() - 1);
        EXPECT_LE(watch.paints.size(), c.told.size() + 1);  // and the first row's repaint
        EXPECT_EQ(watch.maximaSet, std::vector<int>{10000});
        EXPECT_EQ(bar.Max(), 10000);
        EXPECT_EQ(SendMessageA(bar.Handle(), PBM_GETRANGE, FALSE, 0), 10000);
        EXPECT_EQ(bar.Position(), c.failingRow ? c.copied : 0);
        EXPECT_EQ(SendMessageA(bar.Handle(), PBM_GETPOS, 0, 0), bar.Position());
    }
}

}  // namespace
