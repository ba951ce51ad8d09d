/*
 * Shortens a text by trial: it measures the whole text first, then searches by halves for the
 * largest number of characters that still fits around the ellipsis.
 */
#include "app/common/TextFit.h"

#include <vector>

namespace window {

std::string elideMiddle(std::string_view utf8, int maxWidth, const std::function<int(std::string_view)>& widthOf)
{
    if (widthOf(utf8) <= maxWidth) return std::string(utf8);
    // Where each character starts: a byte that does not continue one.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < utf8.size(); ++i)
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) starts.push_back(i);
    const std::size_t count = starts.size();
    const auto joined = [&](std::size_t kept) {
        // An odd number favours the start: of 5 kept characters 3 come from the start and 2 from
        // the end.
        const std::size_t head = (kept + 1) / 2, tail = kept / 2;
        const std::size_t headEnd = head < count ? starts[head] : utf8.size();
        const std::size_t tailStart = tail > 0 ? starts[count - tail] : utf8.size();
        return std::string(utf8.substr(0, headEnd)) + "\u2026" + std::string(utf8.substr(tailStart));
    };
    // The result when no candidate fits, even if the ellipsis itself is wider than maxWidth.
    std::string best = "\u2026";
    // The most characters that still fit (fewer always fit as well).
    std::size_t low = 2, high = count > 0 ? count - 1 : 0;
    while (low <= high) {
        const std::size_t kept = (low + high) / 2;
        std::string candidate = joined(kept);
        if (widthOf(candidate) <= maxWidth) {
            best = std::move(candidate);
            low = kept + 1;
        } else {
            // kept is at least 2 here, so the unsigned subtraction cannot wrap.
            high = kept - 1;
        }
    }
    return best;
}

}  // namespace window
