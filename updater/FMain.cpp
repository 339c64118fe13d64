#include "updater/FMain.h"

#include <new>
#include <stdexcept>
#include <vector>

#include "updater/ScriptText.h"
#include "updater/VultStringList.h"
#include "vcl/FileStream.h"
#include "vcl/IniFiles.h"
#include "vcl/SysUtils.h"

namespace updater {

TFrmMain* FrmMain = nullptr;

namespace {

const vcl::TFormLayout kLayout{"Update Database", 360, 80};
const char kVersionQuery[] = "SELECT * FROM TBL_DB_VERSION";
constexpr int kConnectAttempts = 9;
constexpr std::int32_t kRetryWaitMs = 500;

// Sets the hourglass for its lifetime and puts the noted cursor back on every path.
class HourGlass {
public:
    HourGlass() : noted_(vcl::Screen().Cursor()) { vcl::Screen().SetCursor(vcl::crHourGlass); }
    ~HourGlass() { vcl::Screen().SetCursor(noted_); }
    HourGlass(const HourGlass&) = delete;
    HourGlass& operator=(const HourGlass&) = delete;

private:
    vcl::TCursor noted_;
};

// Has a bar's control show the exact position held on every way out of a run of steps; the
// steps themselves tell it only what a person can see.
class ExactAtEnd {
public:
    explicit ExactAtEnd(vcl::TProgressBar& bar) : bar_(bar) {}
    ~ExactAtEnd() { bar_.ShowPosition(); }
    ExactAtEnd(const ExactAtEnd&) = delete;
    ExactAtEnd& operator=(const ExactAtEnd&) = delete;

private:
    vcl::TProgressBar& bar_;
};

std::string SqlStringLiteral(const std::string& value)
{
    std::string literal = "'";
    for (char c : value) {
        literal += c;
        if (c == '\'') literal += '\'';
    }
    return literal + "'";
}

std::string Join(const std::vector<std::string>& parts, const char* separator)
{
    std::string joined;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) joined += separator;
        joined += parts[i];
    }
    return joined;
}

// One row of a table copy: a new query for the INSERT, prepared, each parameter taken from the
// source field of its name, executed and freed, also when a step fails.
void InsertRow(odbc::THdbc& connection, const std::string& insertText, const std::vector<std::string>& columns,
               odbc::TOEQuery& source)
{
    odbc::TOEQuery insert;
    insert.hDbc = &connection;
    insert.Cached = true;
    insert.SQL.Add(insertText);
    insert.Prepare();
    for (const std::string& column : columns) {
        // The field first: a name the result does not hold fails as a missing field.
        const odbc::TField& field = source.FieldByName(column);
        insert.ParamByName(column).AssignField(field);
    }
    insert.ExecSQL();
    insert.UnPrepare();
}

}  // namespace

TFrmMain::TFrmMain()
    : vcl::TForm(kLayout),
      ProgressBarMain(*this, 10, 30, 336, 16),
      ProgressBarInsert(*this, 10, 10, 336, 16),
      OEDataSetKOVDB("OEDataSetKOVDB"),
      OEDataSetKOVDBVERSION_NO(OEDataSetKOVDB, "VERSION_NO")
{
    HdbcSapDB.Driver = "SAP DB";  // the layout's; every connect replaces it
    SetUpVersionDataSet();
    FormCreate();
}

TFrmMain::~TFrmMain()
{
    if (Visible()) Hide();
    FormDestroy();
    DestroyHandle();
    // The members go now in reverse order: the field, the dataset (closed, its statement
    // freed), then the connection, which disconnects.
}

void TFrmMain::FormCreate() { FUpdateFiles = std::make_unique<TUpdateFileList>(); }

void TFrmMain::FormDestroy() noexcept
{
    if (!FUpdateFiles) return;
    FUpdateFiles->FreeRecords();
    FUpdateFiles.reset();
}

// --- Connection ---

void TFrmMain::InitDBAndConnect()
{
    HdbcSapDB.DataSource.clear();
    if (FDBType == 0 || FDBType == 1) {
        HdbcSapDB.Attributes.Clear();
        if (FDBType == 0) {
            HdbcSapDB.Attributes.Add("ServerNode=" + FServerNode);
            HdbcSapDB.Attributes.Add("ServerDB=" + FServerDB);
        } else {
            HdbcSapDB.Attributes.Add("DBQ=" + FServerDB);
        }
        HdbcSapDB.Driver = FDriver;
        HdbcSapDB.UserName = FUserName;
        HdbcSapDB.Password = FPassword;
    }
    HourGlass hourGlass;
    ConnectWithRetry();
}

void TFrmMain::ConnectWithRetry()
{
    std::string kept;
    if (HdbcSapDB.Connected()) return;
    for (int attempt = 1; attempt <= kConnectAttempts; ++attempt) {
        try {
            HdbcSapDB.Connect();
            return;
        } catch (const vcl::Exception& failure) {
            kept = "InitDBAndConnect: " + failure.Message();
            // Waiting inside the handler keeps the failure alive until the wait is over; a
            // connection failure closes its handle only once it has been disposed of.
            Delay(kRetryWaitMs);
        }
    }
    throw vcl::Exception(kept);
}

// --- Manifest ---

void TFrmMain::ReadUpdateFiles()
{
    const std::string section = "Files_DBType" + std::to_string(FDBType);
    vcl::TIniFile ini(FDirectory + "UpdateFiles.ini");
    const std::int32_t count = ini.ReadInteger(section, "FileCount", 0);
    try {
        // A count far beyond what memory holds fails here at once rather than after
        // millions of profile reads.
        if (count > 0) FUpdateFiles->Reserve(count);
        for (std::int64_t n = 1; n <= count; ++n) {
            const std::string key = "File" + std::to_string(n);
            std::string version = ini.ReadString(section, key + "_Version", "");
            std::string fileName = ini.ReadString(section, key, "");
            FUpdateFiles->Add(std::make_unique<TUpdateFile>(std::move(fileName), std::move(version)));
        }
    } catch (const std::bad_alloc&) {
        throw vcl::EOutOfMemory();
    } catch (const std::length_error&) {
        throw vcl::EOutOfMemory();
    }
}

// --- Version table ---

void TFrmMain::SetUpVersionDataSet()
{
    OEDataSetKOVDB.hDbc = &HdbcSapDB;
    OEDataSetKOVDB.Cached = true;
    OEDataSetKOVDB.SQL = kVersionQuery;
}

bool TFrmMain::IsVersionTableEmpty()
{
    SetUpVersionDataSet();
    try {
        OEDataSetKOVDB.Open();
    } catch (...) {
        // Whatever keeps the query from running counts as no version.
        return true;
    }
    return OEDataSetKOVDB.Eof();
}

std::string TFrmMain::GetOldDatabaseVersion()
{
    std::string version;
    SetUpVersionDataSet();
    OEDataSetKOVDB.Open();
    if (!OEDataSetKOVDB.Eof()) version = OEDataSetKOVDBVERSION_NO.AsString();
    OEDataSetKOVDB.Close();
    return version;
}

void TFrmMain::SetNewDatabaseVersion()
{
    const char* dateValue = FDBType == 0 ? "TIMESTAMP" : FDBType == 1 ? "SYSDATE" : nullptr;
    if (!dateValue) return;
    // The version stays one string literal whatever it holds, so it can never change what
    // the statement does.
    ExecuteStatement("UPDATE TBL_DB_VERSION SET VERSION_NO = " + SqlStringLiteral(FNewVersion) +
                     ", VERSION_DATE = " + dateValue);
}

// --- Statements ---

void TFrmMain::ExecuteStatement(const std::string& statement)
{
    odbc::TOEQuery query;
    query.hDbc = &HdbcSapDB;
    query.Cached = true;
    query.SQL.Add(statement);  // untrimmed: the driver gets the statement as it stands
    // Its rows are never used, so a select without result columns (PostgreSQL's SELECT ...
    // INTO, which psqlODBC would refuse to fetch from) is done once it has executed.
    query.FetchWithoutColumns = false;
    if (IsSelectStatement(statement))
        query.Open();  // its rows are not used
    else
        query.ExecSQL();
    query.Close();
}

// --- Table copy ---

void TFrmMain::CopyTable(const std::string& directive)
{
    TVultStringList pieces(directive, "#");
    pieces.Delete(0);  // the keyword piece

    const std::string tablePiece = pieces.Strings(0);
    const std::size_t equals = tablePiece.find('=');
    const std::string sourceTable = equals == std::string::npos ? std::string() : tablePiece.substr(0, equals);
    const std::string targetTable = equals == std::string::npos ? tablePiece : tablePiece.substr(equals + 1);
    pieces.Delete(0);

    std::vector<std::string> sourceColumns;
    std::vector<std::string> targetColumns;
    std::vector<std::string> markers;
    for (int i = 0; i < pieces.Count(); ++i) {
        std::string name = pieces.Names(i);
        targetColumns.push_back(pieces.Values(name));
        markers.push_back(":" + name);
        sourceColumns.push_back(std::move(name));
    }
    const std::string selectText = "SELECT " + Join(sourceColumns, ", ") + " FROM " + sourceTable;
    const std::string insertText = "INSERT INTO " + targetTable + "(" + Join(targetColumns, ", ") +
                                   ") VALUES (" + Join(markers, ", ") + ")";

    odbc::TOEQuery source;
    source.hDbc = &HdbcSapDB;
    source.Cached = true;
    source.SQL.Add(selectText);
    source.Open();

    ProgressBarInsert.SetPosition(0);
    ProgressBarInsert.SetMax(source.GetRecordCount());

    {
        const ExactAtEnd exact(ProgressBarInsert);
        while (!source.Eof()) {
            InsertRow(HdbcSapDB, insertText, sourceColumns, source);
            ProgressBarInsert.SetPosition(ProgressBarInsert.Position() + 1);
            ProgressBarInsert.Repaint();
            source.Next();
        }
    }
    source.Close();
    ProgressBarInsert.SetPosition(0);
}

// --- Scripts ---

void TFrmMain::RunScriptFile(const std::string& fileName)
{
    const std::vector<std::string> statements = CutScript(vcl::LoadFileBytes(fileName).View());

    ProgressBarMain.SetMax(static_cast<int>(statements.size()));
    ProgressBarMain.SetPosition(0);
    const ExactAtEnd exact(ProgressBarMain);
    for (std::size_t i = 0; i < statements.size(); ++i) {
        const std::string& statement = statements[i];
        try {
            if (IsCopyTableDirective(statement))
                CopyTable(statement);
            else
                ExecuteStatement(statement);
        } catch (const vcl::Exception&) {
            if (!HasDropWord(statement)) throw;
            // A failing statement that drops something is passed over: the object may
            // already be gone.
        }
        ProgressBarMain.SetPosition(static_cast<int>(i + 1));
    }
}

// --- The two roads ---

bool TFrmMain::CheckUpdateNeeded()
{
    InitDBAndConnect();
    ReadUpdateFiles();
    if (IsVersionTableEmpty()) return false;
    const std::string databaseVersion = GetOldDatabaseVersion();
    return FUpdateFiles->IndexOfFirstNewer(databaseVersion) >= 0;
}

void TFrmMain::RunUpdate()
{
    Show();
    InitDBAndConnect();
    ReadUpdateFiles();
    const std::string databaseVersion = GetOldDatabaseVersion();
    const int first = FUpdateFiles->IndexOfFirstNewer(databaseVersion);
    if (first >= 0) {
        const int count = FUpdateFiles->Count();
        for (int i = first; i < count; ++i) RunScriptFile(FDirectory + FUpdateFiles->Items(i).FileName);
    }
    SetNewDatabaseVersion();
    Hide();
}

}  // namespace updater
