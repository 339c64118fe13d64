/*
 * Checks how ODBC return codes and diagnostic records turn into error lists and exceptions, with
 * no driver or connection involved. Hand-made records pass through DiagnosticsFor, whose result is
 * compared directly or handed to the EODBC constructor, which is then asked for message, return
 * code and connection class. The disposal tests follow an action through copies, a throw and an
 * action that throws itself. They record its runs in locals captured by reference, so those locals
 * have to outlive the exception and its copies.
 */
#include "odbc/Errors.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using odbc::DiagRecord;
using odbc::EODBC;

constexpr std::int16_t kSuccessWithInfo = 1;
constexpr std::int16_t kError = -1;

// The native code comes last here so that it can be omitted, while DiagRecord takes it between
// state and message.
DiagRecord Record(const char* state, const char* message, std::int32_t native = 0)
{
    return DiagRecord{state, native, message};
}

std::vector<std::string> Messages(const std::vector<DiagRecord>& records)
{
    std::vector<std::string> messages;
    for (const DiagRecord& record : records) messages.push_back(record.message);
    return messages;
}

struct DiagCase {
    std::int16_t returnCode;
    std::vector<DiagRecord> read;
    // When false, the list of records is known to be incomplete, and for kError the expected
    // messages end with kUnable after whatever was read.
    bool readToEnd;
    std::vector<std::string> messages;
};

const char* const kUnable = "Unable to Retrieve ODBC Error";

}  // namespace

TEST(DiagnosticsFor, RecordsByReturnCode)
{
    const DiagRecord refused = Record("08001", "connection refused", 101);
    const DiagRecord second = Record("01000", "second");
    // Only kError and kSuccessWithInfo let the records speak. The other codes give one text of
    // their own: -2 drops the record passed with it, and -3 adds no kUnable although reading
    // stopped early.
    const DiagCase cases[] = {
        {kError, {refused}, true, {"connection refused"}},
        {kError, {refused, second}, true, {"connection refused", "second"}},
        {kError, {}, true, {kUnable}},
        {kError, {refused}, false, {"connection refused", kUnable}},  // reading stopped early
        {kError, {}, false, {kUnable}},
        {kSuccessWithInfo, {}, true, {kUnable}},
        {kSuccessWithInfo, {second}, true, {"second"}},
        {-2, {refused}, true, {"Invalid ODBC Handle"}},
        {100, {}, true, {"No Data Found"}},
        {99, {}, true, {"ODBC Return Code 99"}},
        {2, {}, true, {"ODBC Return Code 2"}},
        {-3, {}, false, {"ODBC Return Code -3"}},
    };
    for (const DiagCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "return code " << c.returnCode);
        EXPECT_EQ(Messages(odbc::DiagnosticsFor(c.returnCode, c.read, c.readToEnd)), c.messages);
    }
    // The table compares message texts alone, so state and native code are checked here.
    const std::vector<DiagRecord> kept = odbc::DiagnosticsFor(kError, {refused}, true);
    EXPECT_EQ(kept.at(0).sqlState, "08001");
    EXPECT_EQ(kept.at(0).nativeError, 101);
}

TEST(DiagnosticsFor, MessagesAreCutTo255Characters)
{
    const std::string longText(300, 'm');
    const std::vector<DiagRecord> records =
        odbc::DiagnosticsFor(kError, {Record("HY000", longText.c_str())}, true);
    EXPECT_EQ(records.at(0).message, std::string(255, 'm'));
}

TEST(EODBC, MessageIsTheFirstRecordsText)
{
    EXPECT_EQ(EODBC(kError, {Record("42000", "syntax error"), Record("01000", "x")}).Message(), "syntax error");
    // An exception without records has an empty message. The fallback text comes from
    // DiagnosticsFor, as the next check shows.
    EXPECT_EQ(EODBC(kError, {}).Message(), "");
    EXPECT_EQ(EODBC(kError, odbc::DiagnosticsFor(kError, {}, true)).Message(), kUnable);
    const EODBC failure(-2, odbc::DiagnosticsFor(-2, {}, true));
    EXPECT_EQ(failure.ReturnCode(), -2);
    EXPECT_EQ(failure.Message(), "Invalid ODBC Handle");

    // Caught as the pack's and the class library's failures alike.
    try {
        throw EODBC(kError, {Record("42000", "syntax error")});
    } catch (const vcl::Exception& e) {
        EXPECT_EQ(e.Message(), "syntax error");
        EXPECT_NE(dynamic_cast<const odbc::EODBCExpress*>(&e), nullptr);
        EXPECT_NE(dynamic_cast<const vcl::EDatabaseError*>(&e), nullptr);
    }
}

TEST(EODBC, ConnectionFailureIsAnyRecordOfClass08)
{
    EXPECT_TRUE(EODBC(kError, {Record("08001", "a")}).IsConnectionFailure());
    EXPECT_TRUE(EODBC(kError, {Record("HY000", "a"), Record("08S01", "b")}).IsConnectionFailure());
    // The class is the first two characters of the state, so the 08 at the end of HY008 does not
    // count.
    EXPECT_FALSE(EODBC(kError, {Record("42000", "a"), Record("HY008", "b")}).IsConnectionFailure());
    EXPECT_FALSE(EODBC(kError, {Record("80001", "a"), Record("0", "b")}).IsConnectionFailure());
    EXPECT_FALSE(EODBC(kError, {}).IsConnectionFailure());
}

TEST(EODBC, DisposalActionRunsOnceWhenTheLastCopyGoes)
{
    int runs = 0;
    {
        EODBC original(kError, {Record("08S01", "link down")});
        original.OnDisposed([&] { ++runs; });
        {
            const EODBC copy = original;  // NOLINT: the copy is the point
            (void)copy;
        }
        EXPECT_EQ(runs, 0);
    }
    EXPECT_EQ(runs, 1);

    // Thrown by copy and caught: the notice fires after the handler is done with it.
    runs = 0;
    try {
        // The throw copies this local, which is destroyed during unwinding. The action must
        // survive that and wait for the exception object, which goes when the handler ends.
        EODBC failure(kError, {Record("08S01", "link down")});
        failure.OnDisposed([&] { ++runs; });
        throw failure;
    } catch (const EODBC& e) {
        EXPECT_EQ(runs, 0);
        EXPECT_TRUE(e.IsConnectionFailure());
    }
    EXPECT_EQ(runs, 1);
}

TEST(EODBC, DisposalWithoutActionOrWithAFailingOne)
{
    { EODBC quiet(kError, {}); }  // no action: nothing runs

    int first = 0, second = 0;
    {
        EODBC failure(kError, {});
        failure.OnDisposed([&] { ++first; });
        failure.OnDisposed([&] { ++second; });  // the later action replaces the earlier
    }
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);

    bool ran = false;
    // The exception is destroyed at the end of this block, so the action's own throw has to be
    // swallowed during disposal.
    EXPECT_NO_THROW({
        EODBC failure(kError, {});
        failure.OnDisposed([&] {
            ran = true;
            throw std::runtime_error("disconnect failed");
        });
    });
    EXPECT_TRUE(ran);
}
