// The example update script: a comment line, a statement over several lines, an empty line
// before a DROP, a table-copy directive, and a last statement with no "//" after it.
#pragma once

namespace testsupport {

inline constexpr char kExampleScript[] =
    "/* Version 3.1: customer table */\r\n"
    "CREATE TABLE T_CUSTOMER (\r\n"
    "  ID INTEGER NOT NULL,\r\n"
    "  NAME VARCHAR(40))\r\n"
    "// end of CREATE\r\n"
    "\r\n"
    "DROP TABLE T_CUSTOMER_OLD\r\n"
    "//\r\n"
    "--COPYTABLE#T_CLIENT=T_CUSTOMER#ID=ID#NAME=NAME\r\n"
    "//\r\n"
    "UPDATE T_CUSTOMER SET NAME = 'n/a' WHERE NAME IS NULL";

}  // namespace testsupport
