#include "odbc/DataSet.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <utility>

#include "odbc/CountStatement.h"
#include "odbc/HdbcState.h"
#include "odbc/MarkerScan.h"
#include "vcl/SysUtils.h"

namespace odbc {

namespace {

// Size given to a parameter whose type comes from nowhere (no value, no description).
constexpr SQLULEN kUndescribedSize = 255;
// Bytes per SQLGetData or SQLPutData call; values of any length take several.
constexpr std::size_t kChunkSize = 8192;

bool IsCharacterType(SQLSMALLINT type) noexcept
{
    switch (type) {
    case SQL_CHAR: case SQL_VARCHAR: case SQL_LONGVARCHAR:
    case SQL_WCHAR: case SQL_WVARCHAR: case SQL_WLONGVARCHAR:
        return true;
    default:
        return false;
    }
}

// The types a string field takes: the long ones are memos, not strings.
bool IsStringFieldType(SQLSMALLINT type) noexcept
{
    return type == SQL_CHAR || type == SQL_VARCHAR || type == SQL_WCHAR || type == SQL_WVARCHAR;
}

bool IsBinaryType(SQLSMALLINT type) noexcept
{
    return type == SQL_BINARY || type == SQL_VARBINARY || type == SQL_LONGVARBINARY;
}

// Long values go to the driver in pieces at execution time.
bool IsLongType(SQLSMALLINT type) noexcept
{
    return type == SQL_LONGVARCHAR || type == SQL_WLONGVARCHAR || type == SQL_LONGVARBINARY;
}

// The field type the class library would make for a column of this ODBC type.
const char* FieldTypeName(SQLSMALLINT type, bool isUnsigned) noexcept
{
    switch (type) {
    case SQL_NUMERIC: case SQL_DECIMAL: case SQL_FLOAT: case SQL_REAL: case SQL_DOUBLE:
        return "Float";
    case SQL_INTEGER:
        return "Integer";
    case SQL_SMALLINT: case SQL_TINYINT:
        return isUnsigned ? "Word" : "SmallInt";
    case SQL_BIT:
        return "Boolean";
    case SQL_BIGINT:
        return "LargeInt";
    case SQL_TYPE_DATE:
        return "Date";
    case SQL_TYPE_TIME:
        return "Time";
    case SQL_TYPE_TIMESTAMP:
        return "DateTime";
    case SQL_BINARY: case SQL_VARBINARY: case SQL_GUID:
        return "Bytes";
    case SQL_LONGVARBINARY:
        return "Blob";
    case SQL_LONGVARCHAR: case SQL_WLONGVARCHAR:
        return "Memo";
    default:
        return "Unknown";
    }
}

void TrimTrailing(std::string& text) noexcept
{
    std::size_t end = text.size();
    while (end > 0 && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
    text.resize(end);
}

std::string Prefixed(const std::string& componentName, std::string message)
{
    return componentName.empty() ? message : componentName + ": " + message;
}

// A statement whose handle went with its connection.
[[noreturn]] void RaiseInvalidHandle()
{
    throw EODBC(SQL_INVALID_HANDLE, DiagnosticsFor(SQL_INVALID_HANDLE, {}, true));
}

SQLCHAR* Text(std::string& text) { return reinterpret_cast<SQLCHAR*>(text.data()); }

// A statement handle and the connection it was made on. The handle is freed only while
// that connection is still open in the generation it had then: a disconnect has freed it
// already, and a freed handle must not be freed again.
class StatementHandle {
public:
    StatementHandle() = default;
    ~StatementHandle() { Free(); }
    StatementHandle(const StatementHandle&) = delete;
    StatementHandle& operator=(const StatementHandle&) = delete;

    bool Valid() const noexcept
    {
        return handle_ != SQL_NULL_HSTMT && connection_ && connection_->connected &&
               connection_->generation == generation_;
    }
    bool ValidOn(const std::shared_ptr<ConnectionState>& connection) const noexcept
    {
        return connection_ == connection && Valid();
    }
    SQLHSTMT Get() const noexcept { return handle_; }
    const std::shared_ptr<ConnectionState>& Connection() const noexcept { return connection_; }

    // A new handle has the ODBC defaults, a forward-only, read-only cursor and a row array
    // size of 1, which is what a cached dataset asks for: nothing is set on it.
    void Allocate(const std::shared_ptr<ConnectionState>& connection)
    {
        Free();
        SQLHSTMT handle = SQL_NULL_HSTMT;
        const SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_STMT, connection->dbc, &handle);
        if (!SQL_SUCCEEDED(rc)) RaiseODBC(rc, SQL_HANDLE_DBC, connection->dbc, connection);
        handle_ = handle;
        connection_ = connection;
        generation_ = connection->generation;
    }

    void Free() noexcept
    {
        if (Valid()) SQLFreeHandle(SQL_HANDLE_STMT, handle_);
        handle_ = SQL_NULL_HSTMT;
        connection_.reset();
    }

    // Success or EODBC from this statement's records.
    void Check(SQLRETURN rc) const { odbc::Check(rc, SQL_HANDLE_STMT, handle_, connection_); }
    [[noreturn]] void Raise(SQLRETURN rc) const { RaiseODBC(rc, SQL_HANDLE_STMT, handle_, connection_); }

private:
    SQLHSTMT handle_ = SQL_NULL_HSTMT;
    std::shared_ptr<ConnectionState> connection_;
    std::uint64_t generation_ = 0;
};

// What an execution may have left open on a statement handle. A cursor that an ExecSQL left
// (a statement that returned rows all the same) is read by nobody: it is closed at the
// handle's next use, or goes with the handle.
enum class Cursor { None, Open, Unread };

struct Column {
    std::string name;
    SQLSMALLINT dataType = SQL_UNKNOWN_TYPE;
    SQLULEN size = 0;
    SQLSMALLINT digits = 0;
};

}  // namespace

struct TOEDataSet::Impl {
    StatementHandle statement;
    Cursor cursor = Cursor::None;
    bool paramsBound = false;   // the handle may hold parameter bindings
    bool prepared = false;      // the handle holds the preparation of preparedText
    bool keepPrepared = false;  // Prepare() was called: runs use it until UnPrepare
    std::string preparedText;
    std::vector<std::string> markers;  // of the prepared text, in text order

    // One parameter per marker of paramsText, in marker order.
    bool paramsBuilt = false;
    std::string paramsText;
    std::vector<std::unique_ptr<TParam>> params;

    std::vector<TStringField*> persistentFields;
    std::vector<std::unique_ptr<TField>> columnFields;  // made at Open without persistent fields
    std::vector<std::pair<SQLUSMALLINT, TField*>> reads; // the fields of the result, by column
    bool active = false;
    bool eof = true;

    // A usable handle on the open connection, with no cursor open on it.
    void EnsureStatement(TOEDataSet& self)
    {
        if (!self.hDbc) throw EODBCExpress("No connection component assigned.");
        const std::shared_ptr<ConnectionState>& connection = self.hDbc->State();
        if (!statement.ValidOn(connection)) {
            statement.Free();
            prepared = false;
            cursor = Cursor::None;
            paramsBound = false;
            if (!self.hDbc->Connected()) self.hDbc->Connect();
            statement.Allocate(connection);
        } else if (cursor != Cursor::None) {
            CloseCursor();
        }
    }

    void CloseCursor() noexcept
    {
        if (statement.Valid()) SQLFreeStmt(statement.Get(), SQL_CLOSE);
        cursor = Cursor::None;
    }

    // The scan comes before anything is sent, so a bad marker sends nothing.
    void Prepare(TOEDataSet& self)
    {
        std::string text = self.StatementText();
        ScannedStatement scanned = ScanMarkers(text);
        prepared = false;
        statement.Check(SQLPrepare(statement.Get(), Text(scanned.driverText), SQL_NTS));
        SyncParams(text, scanned.markers);
        markers = std::move(scanned.markers);
        preparedText = std::move(text);
        prepared = true;
    }

    // The parameter list follows the text: rebuilt when the text changed, keeping the
    // values of parameters whose names stay.
    void SyncParams(const std::string& text, const std::vector<std::string>& names)
    {
        if (paramsBuilt && text == paramsText) return;
        std::vector<std::unique_ptr<TParam>> rebuilt;
        rebuilt.reserve(names.size());
        for (const std::string& name : names) {
            auto param = std::make_unique<TParam>(name);
            if (const TParam* old = FindParam(name)) {
                *param = *old;
                param->name_ = name;
            }
            rebuilt.push_back(std::move(param));
        }
        params = std::move(rebuilt);
        paramsText = text;
        paramsBuilt = true;
    }

    void SyncParamsWithText(const TOEDataSet& self)
    {
        if (paramsBuilt && self.StatementTextIs(paramsText)) return;
        const std::string text = self.StatementText();
        SyncParams(text, ScanMarkers(text).markers);
    }

    TParam* FindParam(std::string_view name) const noexcept
    {
        for (const auto& param : params)
            if (vcl::SameText(param->name_, name)) return param.get();
        return nullptr;
    }

    // Each parameter at the first marker of its name; a later marker of that name stays
    // unbound, and the driver answers for it.
    void BindParams()
    {
        if (paramsBound) SQLFreeStmt(statement.Get(), SQL_RESET_PARAMS);
        paramsBound = false;
        std::vector<bool> bound(markers.size(), false);
        for (const auto& param : params) {
            std::size_t position = 0;
            while (position < markers.size() && !vcl::SameText(markers[position], param->name_)) ++position;
            if (position == markers.size() || bound[position]) continue;
            bound[position] = true;
            BindParam(*param, static_cast<SQLUSMALLINT>(position + 1));
        }
    }

    void BindParam(TParam& param, SQLUSMALLINT number)
    {
        SQLSMALLINT dataType = param.dataType_;
        SQLULEN size = param.columnSize_;
        SQLSMALLINT digits = param.decimalDigits_;
        if (!param.hasType_) {
            // Described only now, for parameters that got no type of their own; a marker
            // the driver cannot describe is bound as character data.
            dataType = SQL_VARCHAR;
            size = kUndescribedSize;
            digits = 0;
            SQLSMALLINT describedType = 0, describedDigits = 0, nullable = 0;
            SQLULEN describedSize = 0;
            if (statement.Connection()->describeParamSupported &&
                SQL_SUCCEEDED(SQLDescribeParam(statement.Get(), number, &describedType, &describedSize,
                                               &describedDigits, &nullable))) {
                dataType = describedType;
                size = describedSize;
                digits = std::max<SQLSMALLINT>(describedDigits, 0);  // psqlODBC says -1 for none
            }
        }
        // Values travel as the text or bytes they were read as, so nothing is converted
        // on the way from a field to the target.
        const bool binary = IsBinaryType(dataType);
        const SQLSMALLINT cType = binary ? SQL_C_BINARY : SQL_C_CHAR;
        const SQLLEN length = static_cast<SQLLEN>(param.value_.size());
        if (binary || IsCharacterType(dataType))
            size = std::max<SQLULEN>({size, static_cast<SQLULEN>(length), 1});
        SQLPOINTER buffer = param.value_.data();
        if (param.isNull_) {
            param.indicator_ = SQL_NULL_DATA;
        } else if (IsLongType(dataType)) {
            param.indicator_ = SQL_LEN_DATA_AT_EXEC(length);
            buffer = &param;  // the token SQLParamData hands back
        } else {
            param.indicator_ = length;
        }
        paramsBound = true;
        statement.Check(SQLBindParameter(statement.Get(), number, SQL_PARAM_INPUT, cType, dataType, size, digits,
                                         buffer, length, &param.indicator_));
    }

    void Execute()
    {
        const SQLHSTMT handle = statement.Get();
        SQLRETURN rc = SQLExecute(handle);
        while (rc == SQL_NEED_DATA) {
            SQLPOINTER token = nullptr;
            rc = SQLParamData(handle, &token);
            if (rc != SQL_NEED_DATA) break;
            try {
                PutData(*static_cast<TParam*>(token));
            } catch (...) {
                SQLCancel(handle);  // leaves the need-data state; the failure is already read
                throw;
            }
        }
        if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) statement.Raise(rc);
        // No data, an UPDATE or DELETE that matched no row, leaves no cursor.
        if (rc != SQL_NO_DATA) cursor = Cursor::Open;
    }

    void PutData(TParam& param)
    {
        std::string& value = param.value_;
        std::size_t offset = 0;
        do {
            const std::size_t piece = std::min(kChunkSize, value.size() - offset);
            statement.Check(SQLPutData(statement.Get(), value.data() + offset, static_cast<SQLLEN>(piece)));
            offset += piece;
        } while (offset < value.size());
    }

    // One run of the statement: handle, scan and preparation (anew unless Prepare() holds),
    // binding, execution.
    void Run(TOEDataSet& self)
    {
        EnsureStatement(self);
        if (!(keepPrepared && prepared && self.StatementTextIs(preparedText))) Prepare(self);
        try {
            BindParams();
            Execute();
        } catch (...) {
            if (!keepPrepared) prepared = false;
            throw;
        }
        if (!keepPrepared) prepared = false;
    }

    std::vector<Column> DescribeColumns()
    {
        const SQLHSTMT handle = statement.Get();
        SQLSMALLINT count = 0;
        statement.Check(SQLNumResultCols(handle, &count));
        std::vector<Column> columns(count);
        for (SQLSMALLINT number = 1; number <= count; ++number) {
            Column& column = columns[number - 1];
            std::string name(256, '\0');
            SQLSMALLINT nameLength = 0, nullable = 0;
            for (;;) {
                statement.Check(SQLDescribeCol(handle, number, Text(name), static_cast<SQLSMALLINT>(name.size()),
                                               &nameLength, &column.dataType, &column.size, &column.digits,
                                               &nullable));
                if (nameLength < static_cast<SQLSMALLINT>(name.size())) break;
                name.assign(nameLength + 1, '\0');
            }
            name.resize(nameLength);
            column.name = std::move(name);
        }
        return columns;
    }

    bool IsUnsigned(SQLUSMALLINT number)
    {
        SQLLEN isUnsigned = SQL_FALSE;
        return SQL_SUCCEEDED(SQLColAttribute(statement.Get(), number, SQL_DESC_UNSIGNED, nullptr, 0, nullptr,
                                             &isUnsigned)) &&
               isUnsigned == SQL_TRUE;
    }

    // The fields of the result: the persistent ones bound by name, else one per column.
    void MakeFields(const std::string& componentName)
    {
        const std::vector<Column> columns = DescribeColumns();
        if (!persistentFields.empty()) {
            for (TStringField* field : persistentFields) {
                std::size_t index = 0;
                while (index < columns.size() && !vcl::SameText(columns[index].name, field->FieldName())) ++index;
                if (index == columns.size())
                    throw vcl::EDatabaseError(
                        Prefixed(componentName, "Das Feld '" + field->FieldName() + "' wurde nicht gefunden"));
                const Column& column = columns[index];
                const SQLUSMALLINT number = static_cast<SQLUSMALLINT>(index + 1);
                if (!IsStringFieldType(column.dataType))
                    throw vcl::EDatabaseError(Prefixed(
                        componentName, "Unterschiedliche Typen f\xFC" "r Feld '" + field->FieldName() +
                                           "'; erwartet: String, gefunden: " +
                                           FieldTypeName(column.dataType, IsUnsigned(number))));
                Describe(*field, column);
                reads.emplace_back(number, field);
            }
        } else {
            for (std::size_t index = 0; index < columns.size(); ++index) {
                const Column& column = columns[index];
                for (const auto& made : columnFields)
                    if (vcl::SameText(made->FieldName(), column.name))
                        throw vcl::EDatabaseError(Prefixed(
                            componentName, "Komponente mit der Bezeichnung " + column.name + " existiert bereits"));
                auto field = std::make_unique<TField>(column.name);
                Describe(*field, column);
                reads.emplace_back(static_cast<SQLUSMALLINT>(index + 1), field.get());
                columnFields.push_back(std::move(field));
            }
        }
        // Drivers may insist on SQLGetData in column order.
        std::sort(reads.begin(), reads.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
    }

    static void Describe(TField& field, const Column& column) noexcept
    {
        field.dataType_ = column.dataType;
        field.columnSize_ = column.size;
        field.decimalDigits_ = column.digits;
        field.isNull_ = true;
        field.value_.clear();
    }

    // The next row into the fields; eof when there is none.
    void Fetch()
    {
        if (!statement.Valid()) RaiseInvalidHandle();
        const SQLRETURN rc = SQLFetch(statement.Get());
        if (rc == SQL_NO_DATA) {
            eof = true;
            return;
        }
        statement.Check(rc);
        for (const auto& [number, field] : reads) ReadValue(number, *field);
        eof = false;
    }

    // Character columns come as text without their trailing codes 0 to 32, binary ones as
    // their bytes; everything else as the driver's text for it, which loses nothing.
    void ReadValue(SQLUSMALLINT number, TField& field)
    {
        const bool binary = IsBinaryType(field.dataType_);
        const SQLSMALLINT cType = binary ? SQL_C_BINARY : SQL_C_CHAR;
        const std::size_t room = binary ? kChunkSize : kChunkSize - 1;  // text ends with a zero
        char chunk[kChunkSize];
        std::string value;
        bool isNull = false;
        for (;;) {
            SQLLEN indicator = 0;
            const SQLRETURN rc = SQLGetData(statement.Get(), number, cType, chunk, sizeof chunk, &indicator);
            if (rc == SQL_NO_DATA) break;  // the rest came with the calls before
            statement.Check(rc);
            if (indicator == SQL_NULL_DATA) {
                isNull = true;
                break;
            }
            const bool truncated = indicator == SQL_NO_TOTAL || indicator > static_cast<SQLLEN>(room);
            value.append(chunk, truncated ? room : static_cast<std::size_t>(indicator));
            if (rc == SQL_SUCCESS || !truncated) break;
        }
        if (IsCharacterType(field.dataType_)) TrimTrailing(value);
        field.isNull_ = isNull;
        field.value_ = std::move(value);
    }

    // For the record count: runs until its end and counts the rows.
    long long CountRows()
    {
        long long rows = 0;
        for (;;) {
            const SQLRETURN rc = SQLFetch(statement.Get());
            if (rc == SQL_NO_DATA) return rows;
            statement.Check(rc);
            ++rows;
        }
    }
};

// --- TField, TStringField, TParam ---

TStringField::TStringField(TOEDataSet& dataSet, std::string fieldName, int size)
    : TField(std::move(fieldName)), dataSet_(&dataSet), size_(size)
{
    dataSet.impl_->persistentFields.push_back(this);
}

TStringField::~TStringField()
{
    if (!dataSet_) return;
    TOEDataSet::Impl& d = *dataSet_->impl_;
    d.persistentFields.erase(std::remove(d.persistentFields.begin(), d.persistentFields.end(), this),
                             d.persistentFields.end());
    d.reads.erase(std::remove_if(d.reads.begin(), d.reads.end(), [this](const auto& read) { return read.second == this; }),
                  d.reads.end());
}

void TParam::AssignField(const TField& field)
{
    hasType_ = field.dataType_ != SQL_UNKNOWN_TYPE;
    dataType_ = field.dataType_;
    columnSize_ = field.columnSize_;
    decimalDigits_ = field.decimalDigits_;
    isNull_ = field.isNull_;
    value_ = field.value_;
}

// --- TOEDataSet ---

TOEDataSet::TOEDataSet(std::string name) : impl_(std::make_unique<Impl>()), name_(std::move(name)) {}

TOEDataSet::~TOEDataSet()
{
    Close();
    for (TStringField* field : impl_->persistentFields) field->dataSet_ = nullptr;
}

void TOEDataSet::Open()
{
    Close();
    Impl& d = *impl_;
    d.Run(*this);
    try {
        d.MakeFields(name_);
        d.active = true;
        if (d.reads.empty() && !FetchWithoutColumns)
            d.eof = true;
        else
            d.Fetch();
    } catch (...) {
        Close();
        throw;
    }
}

void TOEDataSet::Close() noexcept
{
    Impl& d = *impl_;
    if (d.cursor == Cursor::Open) d.CloseCursor();
    d.active = false;
    d.eof = true;
    d.reads.clear();
    d.columnFields.clear();
    for (TStringField* field : d.persistentFields) {
        field->isNull_ = true;
        field->value_.clear();
    }
}

bool TOEDataSet::Active() const noexcept { return impl_->active; }

bool TOEDataSet::Eof() const noexcept { return impl_->eof; }

void TOEDataSet::Next()
{
    Impl& d = *impl_;
    if (!d.active || d.eof) return;
    d.Fetch();
}

int TOEDataSet::FieldCount() const noexcept
{
    const Impl& d = *impl_;
    return static_cast<int>(d.persistentFields.empty() ? d.columnFields.size() : d.persistentFields.size());
}

TField& TOEDataSet::Fields(int index)
{
    const Impl& d = *impl_;
    if (index < 0 || index >= FieldCount())
        throw vcl::EStringListError("Listenindex \xFC" "berschreitet das Maximum (" + std::to_string(index) + ")");
    if (!d.persistentFields.empty()) return *d.persistentFields[index];
    return *d.columnFields[index];
}

TField& TOEDataSet::FieldByName(std::string_view fieldName)
{
    for (int i = 0; i < FieldCount(); ++i)
        if (vcl::SameText(Fields(i).FieldName(), fieldName)) return Fields(i);
    throw vcl::EDatabaseError(Prefixed(name_, "Das Feld '" + std::string(fieldName) + "' wurde nicht gefunden"));
}

TParam& TOEDataSet::ParamByName(std::string_view name)
{
    impl_->SyncParamsWithText(*this);
    if (TParam* param = impl_->FindParam(name)) return *param;
    throw vcl::EDatabaseError(Prefixed(name_, "Parameter '" + std::string(name) + "' nicht gefunden"));
}

void TOEDataSet::Execute()
{
    Close();
    Impl& d = *impl_;
    d.Run(*this);
    if (d.cursor == Cursor::Open) d.cursor = Cursor::Unread;  // no result set is made of it
}

void TOEDataSet::PrepareStatement()
{
    Close();
    Impl& d = *impl_;
    d.EnsureStatement(*this);
    d.Prepare(*this);
    d.keepPrepared = true;
}

// The next run prepares anew. The bindings stay until that run binds anew, which unbinds
// first, or go with the handle: the driver reads bound values only when executing, and
// every execution binds first.
void TOEDataSet::UnprepareStatement() noexcept
{
    Close();
    Impl& d = *impl_;
    d.keepPrepared = false;
    d.prepared = false;
}

bool TOEDataSet::CursorRowCount(SQLLEN& count)
{
    const Impl& d = *impl_;
    return d.statement.Valid() &&
           SQL_SUCCEEDED(SQLGetDiagField(SQL_HANDLE_STMT, d.statement.Get(), 0, SQL_DIAG_CURSOR_ROW_COUNT, &count,
                                         SQL_IS_INTEGER, nullptr));
}

int TOEDataSet::GetRecordCount()
{
    if (!impl_->active) return 0;
    const auto clamp = [](long long count) { return static_cast<int>(std::clamp<long long>(count, 0, INT_MAX)); };

    SQLLEN cursorRows = 0;
    if (CursorRowCount(cursorRows) && cursorRows >= 0) return clamp(cursorRows);

    // The other two roads run on a statement of their own on the same connection, with
    // this dataset's parameter values.
    const auto runAside = [this](const std::string& text) {
        auto aside = std::make_unique<TOEDataSet>();
        aside->hDbc = hDbc;
        aside->Cached = Cached;
        aside->SQL = text;
        Impl& a = *aside->impl_;
        a.EnsureStatement(*aside);
        a.Prepare(*aside);
        for (const auto& param : a.params)
            if (const TParam* value = impl_->FindParam(param->name_)) *param = *value;
        a.BindParams();
        a.Execute();
        return aside;
    };

    const std::string text = StatementText();
    if (const std::optional<std::string> countText = BuildCountStatement(text)) {
        try {
            auto counter = runAside(*countText);
            counter->impl_->MakeFields(std::string());
            counter->impl_->Fetch();
            if (!counter->impl_->eof && counter->FieldCount() > 0) {
                const std::string& value = counter->Fields(0).AsString();
                char* end = nullptr;
                const long long count = std::strtoll(value.c_str(), &end, 10);
                if (!value.empty() && end && *end == '\0') return clamp(count);
            }
        } catch (const vcl::Exception&) {
            // The count statement failed: count the rows instead.
        }
    }
    auto rerun = runAside(text);
    return clamp(rerun->impl_->CountRows());
}

// --- TOEQuery ---

bool TOEQuery::StatementTextIs(std::string_view text) const
{
    // Line by line against the text, so that a check costs no text built for it.
    std::size_t at = 0;
    for (int i = 0; i < SQL.Count(); ++i) {
        const std::string& line = SQL.Strings(i);
        if (text.size() - at < line.size() + 2 || text.substr(at, line.size()) != line ||
            text.substr(at + line.size(), 2) != "\r\n")
            return false;
        at += line.size() + 2;
    }
    return at == text.size();
}

}  // namespace odbc
