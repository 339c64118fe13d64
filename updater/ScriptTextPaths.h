// The two ways of cutting a script, side by side for the tests that hold them against each
// other. The updater itself calls CutScript (ScriptText.h), which takes the SSE2 way
// whenever the processor has SSE2.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace updater {

enum class CutPath {
    Plain,  // byte by byte: any processor
    Sse2,   // sixteen bytes at a time
};

// This build and processor can take the SSE2 path: always on x86-64, after CPUID on i686,
// never elsewhere. Asked of the processor once.
bool HasSse2Path() noexcept;

// CutScript along `path`; CutPath::Sse2 where HasSse2Path() only, the plain path elsewhere.
std::vector<std::string> CutScript(std::string_view bytes, CutPath path);

}  // namespace updater
