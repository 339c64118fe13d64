// The dataset and query components of the ODBC layer: one statement each, its parameters
// (":name" markers) and, for an opened result, its fields of the current row.
#pragma once

#include <windows.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "odbc/Hdbc.h"
#include "vcl/Classes.h"

namespace odbc {

class TOEDataSet;

// A column of the current row: its ODBC description and its value as read. Character
// values are read without their trailing codes 0 to 32.
class TField {
public:
    TField(std::string fieldName) : fieldName_(std::move(fieldName)) {}
    virtual ~TField() = default;

    const std::string& FieldName() const noexcept { return fieldName_; }
    bool IsNull() const noexcept { return isNull_; }
    // The value as text; NULL reads as empty text.
    const std::string& AsString() const noexcept { return value_; }

    SQLSMALLINT DataType() const noexcept { return dataType_; }
    SQLULEN ColumnSize() const noexcept { return columnSize_; }
    SQLSMALLINT DecimalDigits() const noexcept { return decimalDigits_; }

private:
    friend class TOEDataSet;
    friend class TParam;
    std::string fieldName_;
    SQLSMALLINT dataType_ = SQL_UNKNOWN_TYPE;
    SQLULEN columnSize_ = 0;
    SQLSMALLINT decimalDigits_ = 0;
    bool isNull_ = true;
    std::string value_;  // text, or the bytes of a binary value
};

// A persistent string field: when a dataset has one, it exposes only its persistent fields,
// each bound to the result column of its name (letter case aside) when the dataset opens.
class TStringField : public TField {
public:
    TStringField(TOEDataSet& dataSet, std::string fieldName, int size = 20);
    ~TStringField() override;  // leaves its dataset
    TStringField(const TStringField&) = delete;
    TStringField& operator=(const TStringField&) = delete;
    int Size() const noexcept { return size_; }

private:
    friend class TOEDataSet;
    TOEDataSet* dataSet_;  // cleared when the dataset goes first
    int size_;
};

// A statement parameter, named after its marker; NULL until it is given a value.
class TParam {
public:
    explicit TParam(std::string name) : name_(std::move(name)) {}
    const std::string& Name() const noexcept { return name_; }
    // Takes over the field's data type, size and value; a NULL stays NULL.
    void AssignField(const TField& field);
    bool IsNull() const noexcept { return isNull_; }

private:
    friend class TOEDataSet;
    std::string name_;
    bool hasType_ = false;
    SQLSMALLINT dataType_ = SQL_VARCHAR;
    SQLULEN columnSize_ = 0;
    SQLSMALLINT decimalDigits_ = 0;
    bool isNull_ = true;
    std::string value_;
    SQLLEN indicator_ = SQL_NULL_DATA;  // lives as long as the binding
};

// A dataset over one SQL statement held as a single string.
class TOEDataSet {
public:
    // `name` is the component name that precedes the dataset's own messages ("name: text").
    explicit TOEDataSet(std::string name = std::string());
    virtual ~TOEDataSet();  // closes and frees its statement handle
    TOEDataSet(const TOEDataSet&) = delete;
    TOEDataSet& operator=(const TOEDataSet&) = delete;

    THdbc* hDbc = nullptr;
    bool Cached = false;  // forward-only, read-only cursor, row array size 1: a new statement's defaults
    std::string SQL;
    // Open asks for the first row also of a result without columns, so that the driver
    // answers for it (psqlODBC refuses the fetch of an empty select list). False takes such
    // a result as no result set, at its end without a fetch: PostgreSQL runs SELECT ... INTO
    // as one.
    bool FetchWithoutColumns = true;

    const std::string& Name() const noexcept { return name_; }

    // Executes the statement as a result set and fetches its first row.
    void Open();
    // Closes the result set of Open.
    void Close() noexcept;
    bool Active() const noexcept;
    bool Eof() const noexcept;
    void Next();

    int FieldCount() const noexcept;
    TField& Fields(int index);
    // Raises EDatabaseError "Das Feld '<name>' wurde nicht gefunden" (behind "Name: ").
    TField& FieldByName(std::string_view fieldName);

    // Rows of the open result: the driver's cursor row count, else a count statement, else
    // a second run of the statement counted to its end. Never negative.
    int GetRecordCount();

protected:
    // The text the statement is made from before the marker scan, and whether it is `text`
    // (without building it).
    virtual std::string StatementText() const { return SQL; }
    virtual bool StatementTextIs(std::string_view text) const { return SQL == text; }
    // The driver's row count of the open cursor (SQL_DIAG_CURSOR_ROW_COUNT); false when the
    // driver gives none. Virtual so that a test can take the record count's other roads.
    virtual bool CursorRowCount(SQLLEN& count);
    // Runs the statement without a result set (for TOEQuery::ExecSQL).
    void Execute();
    void PrepareStatement();
    void UnprepareStatement() noexcept;
    TParam& ParamByName(std::string_view name);

private:
    friend class TStringField;
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string name_;
};

// A query whose text is a list of lines, each followed by CR LF.
class TOEQuery : public TOEDataSet {
public:
    TOEQuery() = default;
    vcl::TStringList SQL;

    void Prepare() { PrepareStatement(); }
    void UnPrepare() noexcept { UnprepareStatement(); }
    void ExecSQL() { Execute(); }
    // Raises EDatabaseError "Parameter '<name>' nicht gefunden".
    using TOEDataSet::ParamByName;

protected:
    std::string StatementText() const override { return SQL.Text(); }
    bool StatementTextIs(std::string_view text) const override;
};

}  // namespace odbc
