#include <gtest/gtest.h>
#include <windows.h>
#include <iostream>
#include "odbc/DataSet.h"
#include "odbc/Hdbc.h"
#include "tests/support/TestDb.h"
using namespace testsupport;
TEST(Probe, Types) {
  FreshDatabase();
  Sql sql;
  sql.Exec("CREATE TABLE t (i INTEGER, b BIGINT, n NUMERIC(18,4), d DOUBLE PRECISION, v VARCHAR(30), c CHAR(10), dt DATE, ts TIMESTAMP, by BYTEA, tx TEXT, sm SMALLINT, bo BOOLEAN, r REAL, tm TIME, u UUID, vv VARCHAR)");
  sql.Exec("INSERT INTO t VALUES (1, 9223372036854775807, 12345678901234.5678, 1.7976931348623157e308, 'x\xE4\xF6\xFC\xDF', 'ab', '2024-02-29', '2024-02-29 23:59:59.123456', '\\x00ff', 'text  ', 1, true, 0.1, '12:34:56.789', 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', 'v')");
  odbc::THdbc h;
  h.Driver = DriverName(); h.UserName = UserName(); h.Password = Password();
  h.Attributes.Add("ServerDB=x");
  h.Connect();
  std::cout << "describeparam " << h.DescribeParamSupported() << "\n";
  odbc::TOEQuery q; q.hDbc = &h; q.Cached = true; q.SQL.Add("SELECT * FROM t");
  q.Open();
  for (int i = 0; i < q.FieldCount(); ++i) { auto& f = q.Fields(i); std::cout << f.FieldName() << " type " << f.DataType() << " size " << f.ColumnSize() << " dig " << f.DecimalDigits() << " val [" << f.AsString() << "] len " << f.AsString().size() << "\n"; }
  std::cout << "count " << q.GetRecordCount() << "\n";
}
