#include "updater/UpdateFiles.h"

#include <array>
#include <string_view>

#include "vcl/SysUtils.h"

namespace updater {

namespace {

using Positions = std::array<std::int32_t, 4>;

// A version with fewer than four numbers leaves positions unwritten; they count as 0, so
// nothing carries over from an earlier record or an earlier conversion.
Positions Convert(const std::string& version)
{
    Positions p{};
    TUpdateFileList::ParseVersion(version, p[0], p[1], p[2], p[3]);
    return p;
}

bool IsNewer(const Positions& candidate, const Positions& reference) noexcept
{
    for (std::size_t i = 0; i < candidate.size(); ++i)
        if (candidate[i] > reference[i]) return true;
    return false;
}

}  // namespace

void TUpdateFileList::FreeRecords() noexcept
{
    for (auto& record : items_) record.reset();
    items_.clear();
}

void TUpdateFileList::ParseVersion(const std::string& version, std::int32_t& p1, std::int32_t& p2,
                                   std::int32_t& p3, std::int32_t& p4)
{
    // The first character carries no meaning.
    std::string_view rest = version.size() > 1 ? std::string_view(version).substr(1) : std::string_view();

    // Positions 1 to 3 take a number only while a "_" follows it; the last number always
    // goes to position 4. Each piece is written before the next one is cut.
    std::int32_t* const leading[] = {&p1, &p2, &p3};
    for (std::int32_t* position : leading) {
        const std::size_t separator = rest.find('_');
        if (separator == std::string_view::npos) break;
        *position = vcl::StrToInt(rest.substr(0, separator));
        rest.remove_prefix(separator + 1);
    }
    p4 = vcl::StrToInt(rest);
}

int TUpdateFileList::IndexOfFirstNewer(const std::string& databaseVersion) const
{
    const Positions database = Convert(databaseVersion);
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (IsNewer(Convert(items_[i]->Version), database)) return static_cast<int>(i);
    return -1;
}

}  // namespace updater
