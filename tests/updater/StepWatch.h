// Watches a progress bar at every step of a script or a copy: between two positions its
// control is told, a step shows nowhere outside the window, so the watch takes the place of
// SQLExecute in this program's import table for its lifetime and notes, at each statement
// the window executes, the position the bar holds and the one its control shows. (The
// window's code is linked into the test program, so its statements go through that slot.)
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <sql.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "vcl/ComCtrls.h"

// The import table's slot for SQLExecute, under the name the import library gives it.
extern "C" SQLRETURN(SQL_API* MorvaneImportedSQLExecute)(SQLHSTMT) __asm__("__imp__SQLExecute@4");

namespace testsupport {

class StepWatch {
public:
    struct Step {
        int held;   // the bar's position
        int shown;  // its control's
    };

    explicit StepWatch(const vcl::TProgressBar& bar) : bar_(bar)
    {
        if (current_) throw std::logic_error("one step watch at a time");
        current_ = this;
        original_ = Swap(&Execute);
    }
    ~StepWatch()
    {
        Swap(original_);
        current_ = nullptr;
    }
    StepWatch(const StepWatch&) = delete;
    StepWatch& operator=(const StepWatch&) = delete;

    std::vector<Step> steps;  // one per SQLExecute, noted before it runs

    // The first step from `first` on at which the bar did not hold `held`, one more at each
    // step, or its control was behind it by a hundredth of `range` or more; empty if none.
    std::string Misstep(std::size_t first, int held, int range) const
    {
        for (std::size_t i = first; i < steps.size(); ++i, ++held) {
            const Step& step = steps[i];
            if (step.held != held || step.shown > step.held || (step.held - step.shown) * 100LL >= range)
                return "step " + std::to_string(i) + ": held " + std::to_string(step.held) + ", shown " +
                       std::to_string(step.shown);
        }
        return std::string();
    }

private:
    using Function = SQLRETURN(SQL_API*)(SQLHSTMT);

    static Function Swap(Function replacement)
    {
        DWORD protection = 0;
        VirtualProtect(&MorvaneImportedSQLExecute, sizeof(Function), PAGE_READWRITE, &protection);
        const Function before = MorvaneImportedSQLExecute;
        MorvaneImportedSQLExecute = replacement;
        VirtualProtect(&MorvaneImportedSQLExecute, sizeof(Function), protection, &protection);
        return before;
    }

    static SQLRETURN SQL_API Execute(SQLHSTMT statement)
    {
        StepWatch& self = *current_;
        self.steps.push_back(
            {self.bar_.Position(), static_cast<int>(SendMessageA(self.bar_.Handle(), PBM_GETPOS, 0, 0))});
        return self.original_(statement);
    }

    static inline StepWatch* current_ = nullptr;
    const vcl::TProgressBar& bar_;
    Function original_ = nullptr;
};

}  // namespace testsupport
