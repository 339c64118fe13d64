// The update window: the working object of one exported call. It holds the call's
// arguments, owns the connection, the version dataset, the two progress bars and the
// update-file list, and carries the update logic as its methods.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "odbc/DataSet.h"
#include "odbc/Hdbc.h"
#include "updater/Delay.h"
#include "updater/UpdateFiles.h"
#include "vcl/ComCtrls.h"
#include "vcl/Forms.h"

namespace updater {

class TFrmMain : public vcl::TForm {
public:
    // Builds the window from its layout (invisible, nothing connected), then FormCreate.
    TFrmMain();
    // Hides the window if visible, FormDestroy, the system window and its bars, then the
    // dataset and the connection (which disconnects).
    ~TFrmMain() override;

    // Components, in the order the layout creates them; destroyed in reverse.
    vcl::TProgressBar ProgressBarMain;    // lower bar: statements of the script being run
    vcl::TProgressBar ProgressBarInsert;  // upper bar: rows of the table being copied
    odbc::THdbc HdbcSapDB;
    odbc::TOEDataSet OEDataSetKOVDB;
    odbc::TStringField OEDataSetKOVDBVERSION_NO;

    std::unique_ptr<TUpdateFileList> FUpdateFiles;
    std::string FDirectory;  // ends with "\"
    std::string FServerNode;
    std::string FServerDB;
    std::string FUserName;
    std::string FPassword;
    std::string FDriver;
    std::string FNewVersion;
    std::int32_t FDBType = 0;

    void FormCreate();
    void FormDestroy() noexcept;

    // Connection.
    void InitDBAndConnect();
    void ConnectWithRetry();

    // Manifest.
    void ReadUpdateFiles();

    // Version table.
    bool IsVersionTableEmpty();
    std::string GetOldDatabaseVersion();
    void SetNewDatabaseVersion();

    // Statements, table copy, scripts.
    void ExecuteStatement(const std::string& statement);
    void CopyTable(const std::string& directive);
    void RunScriptFile(const std::string& fileName);

    // The two roads.
    bool CheckUpdateNeeded();
    void RunUpdate();

private:
    void SetUpVersionDataSet();
};

// The window of the call in progress; null between calls.
extern TFrmMain* FrmMain;

}  // namespace updater
